// The dark theme: application-wide defaults and the named styles with their state maps, checked
// on the pixels the widgets actually paint.
#include <functional>

#include <gtest/gtest.h>

#include <QAbstractItemView>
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

#include "app/parts/progress_bar.hpp"
#include "app/theme/theme.hpp"
#include "gui_test_support.hpp"

namespace brimvane {
namespace {

std::string pixel(QWidget& widget, QPoint point) {
    return widget.grab().toImage().pixelColor(point).name().toStdString();
}

// The window's colours as a user sees them, written out here rather than taken from the theme's
// own table, so that a wrong entry there shows up as a wrong pixel.
constexpr const char* BG = "#090b0e";
constexpr const char* PANEL = "#11161c";
constexpr const char* PANEL_ALT = "#171d24";
constexpr const char* FIELD = "#0d1217";
constexpr const char* BORDER = "#303a45";
constexpr const char* BORDER_HOT = "#596979";
constexpr const char* TEXT = "#e6edf3";
constexpr const char* MUTED = "#8996a3";
constexpr const char* ACCENT = "#b20d18";
constexpr const char* ACCENT_HOT = "#dc1826";
constexpr const char* SELECTION = "#253342";

TEST(ThemeTest, ApplicationDefaultsComeFromThePalette) {
    QWidget window;
    apply_hollowstar_theme(window);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(BG));
    EXPECT_EQ(QApplication::font().pointSize(), 10);
    EXPECT_FALSE(QApplication::font().bold());

    // A classic list box created afterwards, with no colours of its own.
    QListWidget list(&window);
    const QPalette& palette = list.palette();
    EXPECT_EQ(palette.color(QPalette::Base), QColor(FIELD));
    EXPECT_EQ(palette.color(QPalette::Text), QColor(TEXT));
    EXPECT_EQ(palette.color(QPalette::Highlight), QColor(SELECTION));
    EXPECT_EQ(palette.color(QPalette::HighlightedText), QColor(TEXT));

    // Menus that the toolkit makes (an entry's context menu) are panel_alt.
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    menu.adjustSize();
    EXPECT_EQ(pixel(menu, QPoint(menu.width() / 2, 1)), PANEL_ALT);
}

// How a widget's state is set up before it is painted.
struct State {
    bool under_mouse = false;
    bool pressed = false;
    bool focused = false;
};

struct StyleCase {
    const char* name;
    const char* role;
    std::function<QWidget*(QWidget&)> make;
    State state;
    const char* fill;            // colour at the inner edge
    const char* outline;         // colour of the outermost pixel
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
    set_role(*widget, c.role);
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
    EXPECT_EQ(pixel(*widget, QPoint(inner, middle)), c.fill);
    EXPECT_EQ(pixel(*widget, QPoint(outer, middle)), c.outline);
}

// The first entry of a state map wins: under the pointer a pressed button keeps its hover colour.
INSTANTIATE_TEST_SUITE_P(
    Styles, NamedStyleTest,
    ::testing::Values(
        StyleCase{"PanelFrame", "panel", frame, {}, PANEL, BORDER},
        StyleCase{"PlainFrame", "backdrop", frame, {}, BG, BG},
        StyleCase{"PanelLabel", "label", label, {}, PANEL, PANEL},
        StyleCase{"Button", "button", button, {}, PANEL_ALT, BORDER},
        StyleCase{"ButtonHover", "button", button, {.under_mouse = true}, SELECTION, BORDER},
        StyleCase{"ButtonHoverPressed", "button", button, {true, true, false}, SELECTION, BORDER},
        StyleCase{"ButtonPressedOff", "button", button, {.pressed = true}, FIELD, BORDER},
        StyleCase{"ButtonFocused", "button", button, {.focused = true}, PANEL_ALT, BORDER_HOT},
        StyleCase{"Accent", "accent", button, {}, ACCENT, BORDER},
        StyleCase{"AccentHover", "accent", button, {.under_mouse = true}, ACCENT_HOT, BORDER},
        StyleCase{"AccentHoverPressed", "accent", button, {true, true, false}, ACCENT_HOT, BORDER},
        StyleCase{"AccentPressedOff", "accent", button, {.pressed = true}, ACCENT, BORDER},
        StyleCase{"AccentFocused", "accent", button, {.focused = true}, ACCENT, BORDER_HOT},
        StyleCase{"Entry", "entry", entry, {}, FIELD, BORDER},
        StyleCase{"EntryFocused", "entry", entry, {.focused = true}, FIELD, BORDER_HOT},
        StyleCase{"ReadOnlyCombo", "choice", combo, {}, FIELD, BORDER},
        StyleCase{"ReadOnlyComboFocused", "choice", combo, {.focused = true}, FIELD, BORDER_HOT},
        StyleCase{"CheckFocused", "check", check, {.focused = true}, PANEL, BORDER_HOT, true},
        StyleCase{"CheckHover", "check", check, {.under_mouse = true}, PANEL, PANEL, true},
        StyleCase{"Progress", "progress", bar, {}, FIELD, BORDER}),
    [](const ::testing::TestParamInfo<StyleCase>& param_info) {
        return std::string(param_info.param.name);
    });

// The highlighted row of a drop-down list, reached with the arrow keys or under the pointer, is
// drawn on `selection` with `text`; the other rows stay on `field`.
TEST(ThemeTest, DropDownHighlightsItsRowInTheSelectionColour) {
    QWidget window;
    apply_hollowstar_theme(window);
    auto* combo = new QComboBox(&window);
    set_role(*combo, "choice");
    combo->addItems(
        {QStringLiteral("contain"), QStringLiteral("cover"), QStringLiteral("stretch")});
    combo->setGeometry(10, 10, 160, 30);
    window.resize(300, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    combo->showPopup();
    QAbstractItemView& list = *combo->view();
    ASSERT_TRUE(testing::wait_until([&] { return list.isVisible(); }));

    // Whether `row` is drawn highlighted: its background, and text pixels in `text`.
    const auto highlighted = [&](int row) {
        const QRect box = list.visualRect(list.model()->index(row, 0));
        const QImage shot = list.viewport()->grab().toImage();
        const QColor background = shot.pixelColor(box.right() - 2, box.center().y());
        bool text_seen = false;
        for (int x = box.left(); x < box.left() + box.width() / 2; ++x) {
            for (int y = box.top(); y <= box.bottom(); ++y) {
                text_seen = text_seen || shot.pixelColor(x, y) == QColor(TEXT);
            }
        }
        if (background == QColor(SELECTION) && text_seen) {
            return true;
        }
        EXPECT_EQ(background, QColor(FIELD)) << "row " << row;
        return false;
    };
    QTest::keyClick(&list, Qt::Key_Down);
    const int below = list.currentIndex().row();
    EXPECT_TRUE(highlighted(below));
    EXPECT_FALSE(highlighted(below == 2 ? 0 : 2));

    const int other = below == 2 ? 0 : 2;
    QTest::mouseMove(list.viewport(), list.visualRect(list.model()->index(other, 0)).center());
    ASSERT_TRUE(testing::wait_until([&] { return list.currentIndex().row() == other; }));
    EXPECT_TRUE(highlighted(other));
    EXPECT_FALSE(highlighted(below));
    combo->hidePopup();
}

TEST(ThemeTest, ConvertButtonTextIsWhiteAndStyleFontsWinOverTheDefault) {
    QWidget window;
    apply_hollowstar_theme(window);
    QPushButton convert(QStringLiteral("BRIMVANE"), &window);
    set_role(convert, "accent");
    convert.ensurePolished();
    EXPECT_EQ(convert.palette().color(QPalette::ButtonText), QColor(255, 255, 255));

    QLabel title(QStringLiteral("Brimvane"), &window);
    set_role(title, "title");
    title.ensurePolished();
    EXPECT_EQ(title.font().pointSize(), 20);
    EXPECT_TRUE(title.font().bold());

    QLabel subtitle(QStringLiteral("forge"), &window);
    set_role(subtitle, "subtitle");
    subtitle.ensurePolished();
    EXPECT_EQ(subtitle.font().pointSize(), 10);
    EXPECT_TRUE(subtitle.font().bold());
    EXPECT_EQ(subtitle.palette().color(QPalette::WindowText), QColor(ACCENT_HOT));

    QLabel hint(QStringLiteral("Pixels"), &window);
    set_role(hint, "hint");
    hint.ensurePolished();
    EXPECT_EQ(hint.palette().color(QPalette::WindowText), QColor(MUTED));
}

}  // namespace
}  // namespace brimvane
