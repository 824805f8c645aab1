// Takes a picture of the window as a user first sees it after adding one image, for the README.
// Usage (a display is needed, e.g. under xvfb-run):
//   BRIMVANE_SCREENSHOT=docs/window.png brimvane_screenshot
// With BRIMVANE_SCREENSHOT_KIT="16, 32, 64" the sizes are typed in and the kit view is shown.
// For looking at the window's states rather than for the README: BRIMVANE_SCREENSHOT_DAMAGED=1
// adds a file that cannot be read and selects it, BRIMVANE_SCREENSHOT_BACKGROUND types that
// background, BRIMVANE_SCREENSHOT_FOCUS gives the focus to the widget of that object name, and
// BRIMVANE_SCREENSHOT_BOX=1 opens a message box and takes the whole screen; see also _COPIES.
#include <iostream>

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "app/dialogs/dialogs.hpp"
#include "app/parts/qt_text.hpp"
#include "app/sources/kit_view.hpp"
#include "gui_test_support.hpp"

namespace {

// A sample logo: a rounded tile with a four-pointed star.
QImage sample_logo() {
    QImage logo(180, 180, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 180, 180);
    tile.setColorAt(0, QColor(0x2a, 0x6f, 0xdb));
    tile.setColorAt(1, QColor(0x7b, 0x2f, 0xc9));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(8, 8, 164, 164), 36, 36);
    QPainterPath star;
    star.moveTo(90, 28);
    star.quadTo(98, 82, 152, 90);
    star.quadTo(98, 98, 90, 152);
    star.quadTo(82, 98, 28, 90);
    star.quadTo(82, 82, 90, 28);
    painter.setBrush(QColor(0xff, 0xf4, 0xd6));
    painter.drawPath(star);
    return logo;
}

}  // namespace

int main(int argc, char** argv) {
    const QString target = QString::fromLocal8Bit(qgetenv("BRIMVANE_SCREENSHOT"));
    if (target.isEmpty()) {
        std::cerr << "set BRIMVANE_SCREENSHOT to the PNG file to write\n";
        return 2;
    }
    QApplication application(argc, argv);
    QTemporaryDir scratch;
    // A scratch home, so the picture shows the built-in presets and touches no real settings.
    qputenv("HOME", QFile::encodeName(scratch.path()));
    const QString logo_path = scratch.filePath(QStringLiteral("logo.png"));
    sample_logo().save(logo_path, "PNG");

    auto script = std::make_shared<brimvane::testing::DialogScript>();
    QStringList files{logo_path};
    const bool damaged = qEnvironmentVariableIsSet("BRIMVANE_SCREENSHOT_DAMAGED");
    if (damaged) {
        const QString broken = scratch.filePath(QStringLiteral("damaged.png"));
        QFile file(broken);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("not an image");
        }
        files << broken;
    }
    // BRIMVANE_SCREENSHOT_COPIES: that many more copies of the logo, to fill the list.
    for (int copy = 1; copy <= qEnvironmentVariableIntValue("BRIMVANE_SCREENSHOT_COPIES"); ++copy) {
        const QString name = scratch.filePath(QStringLiteral("logo %1.png").arg(copy));
        QFile::copy(logo_path, name);
        files << name;
    }
    script->files.push_back(files);
    brimvane::MainWindow window(brimvane::testing::scripted_dialogs(script));
    // BRIMVANE_SCREENSHOT_SIZE: "max" for a maximised window, or WIDTHxHEIGHT.
    const QString size = QString::fromLocal8Bit(qgetenv("BRIMVANE_SCREENSHOT_SIZE"));
    if (size == QStringLiteral("max")) {
        window.showMaximized();
    } else {
        const QStringList parts = size.split(QLatin1Char('x'));
        if (parts.size() == 2) {
            window.resize(parts[0].toInt(), parts[1].toInt());
        }
        window.show();
    }
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::cerr << "the window did not appear\n";
        return 1;
    }
    window.findChild<QPushButton*>(QStringLiteral("add_images"))->click();
    const QString kit_sizes = QString::fromLocal8Bit(qgetenv("BRIMVANE_SCREENSHOT_KIT"));
    if (!kit_sizes.isEmpty()) {
        auto* sizes = window.findChild<QLineEdit*>(QStringLiteral("sizes"));
        sizes->setText(kit_sizes);
        window.findChild<QAbstractButton*>(QStringLiteral("show_kit"))->click();
        // The kit settles, then renders off the UI thread.
        const auto* kit = window.findChild<brimvane::KitView*>(QStringLiteral("kit_view"));
        brimvane::testing::wait_until([kit] { return !kit->tiles().empty() && !kit->rendering(); });
    }
    if (damaged) {
        window.findChild<QListWidget*>(QStringLiteral("source_list"))->setCurrentRow(1);
    }
    const QString background = QString::fromLocal8Bit(qgetenv("BRIMVANE_SCREENSHOT_BACKGROUND"));
    if (!background.isEmpty()) {
        window.findChild<QLineEdit*>(QStringLiteral("background"))->setText(background);
    }
    const QString focus = QString::fromLocal8Bit(qgetenv("BRIMVANE_SCREENSHOT_FOCUS"));
    if (!focus.isEmpty()) {
        if (auto* widget = window.findChild<QWidget*>(focus)) {
            widget->setFocus(Qt::TabFocusReason);
        }
    }
    QTest::qWait(500);

    std::unique_ptr<QMessageBox> box;
    if (qEnvironmentVariableIsSet("BRIMVANE_SCREENSHOT_BOX")) {
        box = brimvane::make_message_box(&window, brimvane::MessageKind::error,
                                         QStringLiteral("Conversion Failed"),
                                         QStringLiteral("The file is damaged."));
        box->show();
        QTest::qWait(500);
    }
    const QPixmap shot =
        box ? window.screen()->grabWindow(0) : window.screen()->grabWindow(window.winId());
    if (shot.isNull() || !shot.save(target, "PNG")) {
        std::cerr << "cannot write " << target.toStdString() << '\n';
        return 1;
    }
    std::cout << "wrote " << target.toStdString() << " (" << shot.width() << "x" << shot.height()
              << ")\n";
    return 0;
}
