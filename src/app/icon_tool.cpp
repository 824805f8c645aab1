// Build tool: draws the application icon, the header badge at a given size, into a PNG file.
// Usage: brimvane_icon <output.png> <size>
#include <cstdlib>
#include <iostream>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include "badge.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: brimvane_icon <output.png> <size>\n";
        return 2;
    }
    // Runs during the build, where there is no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString output = QString::fromLocal8Bit(argv[1]);
    const int size = std::atoi(argv[2]);
    if (size <= 0) {
        std::cerr << "brimvane_icon: the size must be a positive whole number\n";
        return 2;
    }

    const QImage icon = brimvane::badge_icon(size);
    QDir().mkpath(QFileInfo(output).absolutePath());
    if (!icon.save(output, "PNG")) {
        std::cerr << "brimvane_icon: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
