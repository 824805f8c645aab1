#include "open_window.hpp"

#include <iostream>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

#include "brimvane/constants.hpp"
#include "brimvane/signals.hpp"
#include "brimvane/standard_streams.hpp"
#include "main_window.hpp"
#include "parts/qt_text.hpp"
#include "theme/badge.hpp"

namespace brimvane {

int open_window(int argc, char** argv) {
    // Before anything opens a file: a closed stream must not lend its number to one.
    open_closed_standard_streams();
    // A run the program is told to end in leaves no partial file behind.
    end_without_temporaries_on_signals();
#if defined(Q_OS_LINUX)
    // The toolkit aborts without a display; say what to do instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::cerr << "brimvane: no display to open the window on; give arguments to use the "
                     "command line (brimvane --help)\n";
        return 1;
    }
#endif
    QApplication application(argc, argv);
    QApplication::setApplicationName(to_qstring(PRODUCT_NAME));
    QApplication::setApplicationVersion(to_qstring(VERSION));
    QApplication::setDesktopFileName(QStringLiteral("brimvane"));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(badge_icon(256))));
    try {
        MainWindow window;
        // The toolkit has taken its own options out of the arguments; the rest are files.
        window.open_files(QApplication::arguments().mid(1));
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        // Only opening the preset file can fail before the window exists.
        std::cerr << printable(error.what()) << '\n';
        QMessageBox::critical(nullptr, to_qstring(PRODUCT_NAME), shown_text(error.what()));
        return 1;
    }
}

}  // namespace brimvane
