// The dark theme: application-wide defaults and the named styles with their state maps, checked
// on the pixels the widgets actually paint.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "progress_bar.hpp"
#include "theme.hpp"

namespace brimvane {
namespace {

std::string pixel(QWidget& widget, QPoint point) {
    return widget.grab().toImage().pixelColor(point).name().toStdString();
}

std::string key_color(const char* key) {
    return theme_color(key).name().toStdString();
}

TEST(ThemeTest, ApplicationDefaultsComeFromThePalette) {
    QWidget window;
    apply_hollowstar_theme(window);
    EXPECT_EQ(window.palette().color(QPalette::Window), theme_color("bg"));
    EXPECT_EQ(QApplication::font().pointSize(), 10);
    EXPECT_FALSE(QApplication::font().bold());

    // A classic list box created afterwards, with no colours of its own.
    QListWidget list(&window);
    const QPalette& palette = list.palette();
    EXPECT_EQ(palette.color(QPalette::Base), QColor("#0d1217"));
    EXPECT_EQ(palette.color(QPalette::Text), QColor("#e6edf3"));
    EXPECT_EQ(palette.color(QPalette::Highlight), QColor("#253342"));
    EXPECT_EQ(palette.color(QPalette::HighlightedText), theme_color("text"));

    // Menus that the toolkit makes (an entry's context menu) are panel_alt.
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    menu.adjustSize();
    EXPECT_EQ(pixel(menu, QPoint(menu.width() / 2, 1)), key_color("panel_alt"));
}

// How a widget's state is set up before it is painted.
struct State {
    bool under_mouse = false;
    bool pressed = false;
    bool focused = false;
};

struct StyleCase {
    const char* name;
    const char* style;
    std::function<QWidget*(QWidget&)> make;
    State state;
    const char* fill;            // palette key at the inner edge
    const char* outline;         // palette key of the outermost pixel
    bool fill_on_right = false;  // where the left inner edge holds an indicator
};

void PrintTo(const StyleCase& c, std::ostream* out) {
    *out << c.name;
}

QWidget* frame(QWidget& parent) {
    auto* widget = new QFrame(&parent);
    widget->setFrameShape(QFrame::StyledPanel);
    return widget;
}
QWidget* button(QWidget& parent) {
    return new QPushButton(QStringLiteral("Go"), &parent);
}
QWidget* entry(QWidget& parent) {
    return new QLineEdit(&parent);
}
QWidget* combo(QWidget& parent) {
    auto* widget = new QComboBox(&parent);
    widget->addItems({QStringLiteral("contain"), QStringLiteral("cover")});
    return widget;
}
QWidget* check(QWidget& parent) {
    return new QCheckBox(QStringLiteral("PNG"), &parent);
}
QWidget* label(QWidget& parent) {
    return new QLabel(&parent);
}
QWidget* bar(QWidget& parent) {
    return new IndeterminateProgressBar(&parent);
}

class NamedStyleTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(NamedStyleTest, PaintsItsColours) {
    const StyleCase& c = GetParam();
    QWidget window;
    apply_hollowstar_theme(window);
    QWidget* widget = c.make(window);
    set_style_name(*widget, c.style);
    widget->setGeometry(10, 10, 160, 40);
    window.resize(200, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (c.state.focused) {
        QApplication::setActiveWindow(&window);
        widget->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(widget->hasFocus());
    } else {
        widget->clearFocus();
    }
    // The pointer enters the widget only when it comes from somewhere else.
    QTest::mouseMove(&window, QPoint(window.width() - 2, window.height() - 2));
    if (c.state.under_mouse) {
        QTest::mouseMove(widget, QPoint(widget->width() / 2, widget->height() / 2));
        ASSERT_TRUE(widget->underMouse());
    }
    if (auto* push = qobject_cast<QPushButton*>(widget)) {
        push->setDown(c.state.pressed);
    }
    const int middle = widget->height() / 2;
    const int inner = c.fill_on_right ? widget->width() - 4 : 3;
    const int outer = c.fill_on_right ? widget->width() - 1 : 0;
    EXPECT_EQ(pixel(*widget, QPoint(inner, middle)), key_color(c.fill));
    EXPECT_EQ(pixel(*widget, QPoint(outer, middle)), key_color(c.outline));
}

// The first entry of a state map wins: under the pointer a pressed button keeps its hover colour.
INSTANTIATE_TEST_SUITE_P(
    Styles, NamedStyleTest,
    ::testing::Values(
        StyleCase{"PanelFrame", "Panel.TFrame", frame, {}, "panel", "border"},
        StyleCase{"PlainFrame", "TFrame", frame, {}, "bg", "bg"},
        StyleCase{"PanelLabel", "Panel.TLabel", label, {}, "panel", "panel"},
        StyleCase{"Button", "TButton", button, {}, "panel_alt", "border"},
        StyleCase{"ButtonHover", "TButton", button, {.under_mouse = true}, "selection", "border"},
        StyleCase{
            "ButtonHoverPressed", "TButton", button, {true, true, false}, "selection", "border"},
        StyleCase{"ButtonPressedOff", "TButton", button, {.pressed = true}, "field", "border"},
        StyleCase{"ButtonFocused", "TButton", button, {.focused = true}, "panel_alt", "border_hot"},
        StyleCase{"Accent", "Accent.TButton", button, {}, "accent", "border"},
        StyleCase{
            "AccentHover", "Accent.TButton", button, {.under_mouse = true}, "accent_hot", "border"},
        StyleCase{"AccentHoverPressed",
                  "Accent.TButton",
                  button,
                  {true, true, false},
                  "accent_hot",
                  "border"},
        StyleCase{
            "AccentPressedOff", "Accent.TButton", button, {.pressed = true}, "accent", "border"},
        StyleCase{
            "AccentFocused", "Accent.TButton", button, {.focused = true}, "accent", "border_hot"},
        StyleCase{"Entry", "TEntry", entry, {}, "field", "border"},
        StyleCase{"EntryFocused", "TEntry", entry, {.focused = true}, "field", "border_hot"},
        StyleCase{"ReadOnlyCombo", "TCombobox", combo, {}, "field", "border"},
        StyleCase{
            "ReadOnlyComboFocused", "TCombobox", combo, {.focused = true}, "field", "border_hot"},
        StyleCase{
            "CheckFocused", "TCheckbutton", check, {.focused = true}, "panel", "border_hot", true},
        StyleCase{
            "CheckHover", "TCheckbutton", check, {.under_mouse = true}, "panel", "panel", true},
        StyleCase{"Progress", "Horizontal.TProgressbar", bar, {}, "field", "border"}),
    [](const ::testing::TestParamInfo<StyleCase>& param_info) {
        return std::string(param_info.param.name);
    });

TEST(ThemeTest, ConvertButtonTextIsWhiteAndStyleFontsWinOverTheDefault) {
    QWidget window;
    apply_hollowstar_theme(window);
    QPushButton convert(QStringLiteral("BRIMVANE"), &window);
    set_style_name(convert, "Accent.TButton");
    convert.ensurePolished();
    EXPECT_EQ(convert.palette().color(QPalette::ButtonText), QColor(255, 255, 255));

    QLabel title(QStringLiteral("Brimvane"), &window);
    set_style_name(title, "Title.TLabel");
    title.ensurePolished();
    EXPECT_EQ(title.font().pointSize(), 20);
    EXPECT_TRUE(title.font().bold());

    QLabel subtitle(QStringLiteral("forge"), &window);
    set_style_name(subtitle, "Accent.TLabel");
    subtitle.ensurePolished();
    EXPECT_EQ(subtitle.font().pointSize(), 10);
    EXPECT_TRUE(subtitle.font().bold());
    EXPECT_EQ(subtitle.palette().color(QPalette::WindowText), theme_color("accent_hot"));

    QLabel hint(QStringLiteral("Pixels"), &window);
    set_style_name(hint, "Muted.TLabel");
    hint.ensurePolished();
    EXPECT_EQ(hint.palette().color(QPalette::WindowText), theme_color("muted"));
}

}  // namespace
}  // namespace brimvane
