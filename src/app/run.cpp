/*
 * Passes command-line arguments to the command line front end, and without any runs the Qt event
 * loop around a single window.
 */
#include "run.hpp"

#include <iostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

#include "badge.hpp"
#include "brimvane_app.hpp"
#include "cli.hpp"
#include "constants.hpp"
#include "qt_text.hpp"

namespace brimvane {

int run(int argc, char** argv) {
    if (argc > 1) {
        // The program name is dropped, and this path returns before a QApplication is created.
        return cli::main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(to_qstring(PRODUCT_NAME));
    QApplication::setApplicationVersion(to_qstring(VERSION));
    QApplication::setDesktopFileName(QStringLiteral("brimvane"));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(badge_icon(256))));
    try {
        BrimvaneApp window;
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        // Only opening the preset file can fail before the window exists.
        std::cerr << error.what() << '\n';
        // The window is already destroyed here, but `application` still exists, which a message
        // box needs.
        QMessageBox::critical(nullptr, to_qstring(PRODUCT_NAME), QString::fromUtf8(error.what()));
        return 1;
    }
}

}  // namespace brimvane
