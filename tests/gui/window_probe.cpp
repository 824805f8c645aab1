// The window program with a probe: once its event loop runs, it prints the window's source list,
// one path a line, and quits, so that a test can see what a window started with files lists.
#include <iostream>

#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include "brimvane_app.hpp"
#include "open_window.hpp"

namespace {

void print_sources_when_running() {
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (const auto* window = dynamic_cast<brimvane::BrimvaneApp*>(widget)) {
                for (int row = 0; row < window->file_list->count(); ++row) {
                    std::cout << window->file_list->item(row)->text().toStdString() << '\n';
                }
            }
        }
        std::cout << std::flush;
        QApplication::quit();
    });
}

}  // namespace

// Runs as the application object is built, before open_window reaches its event loop.
Q_COREAPP_STARTUP_FUNCTION(print_sources_when_running)

int main(int argc, char** argv) {
    return brimvane::open_window(argc, argv);
}
