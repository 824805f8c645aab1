// The window program with a probe: once its event loop runs, it presses "BRIMVANE", so that a test
// can signal the program while the sources it was started with are converted.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "app/window/open_window.hpp"

namespace {

void convert_when_running() {
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            for (QPushButton* button : widget->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("BRIMVANE")) {
                    button->click();
                    return;
                }
            }
        }
    });
}

}  // namespace

// Runs as the application object is built, before open_window reaches its event loop.
Q_COREAPP_STARTUP_FUNCTION(convert_when_running)

int main(int argc, char** argv) {
    return brimvane::open_window(argc, argv);
}
