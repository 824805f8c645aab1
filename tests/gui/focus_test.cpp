// The keyboard focus as a person sees it: a border two device pixels wide in border_hot on every
// kind of control. The suite runs these once more on a screen at 200 %.
#include <QAbstractButton>
#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include "app/theme/theme.hpp"
#include "gui_test_support.hpp"

namespace brimvane::testing {
namespace {

using FocusTest = WindowTest;

// The device pixels `depth` in from the middle of each side of `image`.
std::vector<QColor> side_pixels(const QImage& image, int depth) {
    const int w = image.width();
    const int h = image.height();
    return {image.pixelColor(w / 2, depth), image.pixelColor(w / 2, h - 1 - depth),
            image.pixelColor(depth, h / 2), image.pixelColor(w - 1 - depth, h / 2)};
}

TEST_F(FocusTest, ShowsTwoDevicePixelsOfBorderHotOnEveryKindOfControl) {
    QApplication::setActiveWindow(window.get());
    // The kit view is focusable only while shown, on the preview's second page.
    const char* controls[] = {"add_images",  "source_list", "show_kit",     "kit_view",
                              "show_source", "preview",     "preset",       "sizes",
                              "format_png",  "fit",         "naming_fixed", "convert"};
    for (const char* name : controls) {
        SCOPED_TRACE(name);
        QWidget& control = find_by_name<QWidget>(*window, name);
        // A page switch shows its page for the control after it.
        if (QString::fromLatin1(name).startsWith(QStringLiteral("show_"))) {
            static_cast<QAbstractButton&>(control).click();
        }
        ASSERT_TRUE(control.isVisible());
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        const QImage before = control.grab().toImage();
        control.setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(wait_until([&] { return control.hasFocus(); }));
        const QImage after = control.grab().toImage();
        // grab() draws at the screen's scale: one image pixel per device pixel.
        EXPECT_EQ(after.devicePixelRatio(), control.devicePixelRatioF());
        for (int depth = 0; depth < 2; ++depth) {
            for (const QColor& pixel : side_pixels(after, depth)) {
                EXPECT_EQ(pixel.name(), theme_palette().border_hot.name()) << "depth " << depth;
            }
        }
        // Without the focus, the second ring of device pixels is something else.
        for (const QColor& pixel : side_pixels(before, 1)) {
            EXPECT_NE(pixel.name(), theme_palette().border_hot.name());
        }
        // The control keeps its size: the ring takes the place of padding.
        EXPECT_EQ(after.size(), before.size());
    }
}

}  // namespace
}  // namespace brimvane::testing
