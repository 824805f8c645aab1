// The window program with a probe: once its event loop runs, it prints the window's source list,
// one path a line, and quits, so that a test can see what a window started with files lists.
#include <iostream>

#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include "app/window/main_window.hpp"
#include "app/window/open_window.hpp"

namespace {

void print_sources_when_running() {
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            const auto* list = qobject_cast<brimvane::MainWindow*>(widget) != nullptr
                                   ? widget->findChild<QListWidget*>(QStringLiteral("source_list"))
                                   : nullptr;
            for (int row = 0; list != nullptr && row < list->count(); ++row) {
                std::cout << list->item(row)->text().toStdString() << '\n';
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
