// What a screen reader finds in the window, read through the toolkit's accessibility interfaces.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "gui_test_support.hpp"

namespace brimvane::testing {
namespace {

using AccessibilityTest = WindowTest;

QAccessibleInterface& interface_of(QWidget& widget) {
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(&widget);
    if (found == nullptr) {
        ADD_FAILURE() << "no accessible interface for " << widget.objectName().toStdString();
        throw std::runtime_error("no interface");
    }
    return *found;
}

// Roles and names beyond the toolkit's own (every control has a name: window_test.cpp).
TEST_F(AccessibilityTest, RolesAndNamesSayWhatEachControlIs) {
    // The preset chooser, which screen readers name by its entry, sits in a group named as its
    // heading reads.
    QAccessibleInterface* chooser_group =
        interface_of(find_by_name<QWidget>(*window, "preset")).parent();
    ASSERT_NE(chooser_group, nullptr);
    EXPECT_EQ(chooser_group->role(), QAccessible::Grouping);
    EXPECT_EQ(chooser_group->text(QAccessible::Name), QStringLiteral("Icon kit profile"));

    // The Source / Kit switch: a group of two radio buttons, one checked.
    QAccessibleInterface& group = interface_of(find_by_name<QWidget>(*window, "preview_switch"));
    EXPECT_EQ(group.role(), QAccessible::Grouping);
    EXPECT_FALSE(group.text(QAccessible::Name).isEmpty());
    QAccessibleInterface& source = interface_of(find_by_name<QWidget>(*window, "show_source"));
    QAccessibleInterface& kit = interface_of(find_by_name<QWidget>(*window, "show_kit"));
    EXPECT_EQ(source.parent()->object(), group.object());
    for (QAccessibleInterface* choice : {&source, &kit}) {
        EXPECT_EQ(choice->role(), QAccessible::RadioButton);
        EXPECT_TRUE(choice->state().checkable);
    }
    EXPECT_TRUE(source.state().checked);
    EXPECT_FALSE(kit.state().checked);
    // A screen reader presses it as a person would.
    QAccessibleActionInterface* press = kit.actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(kit.state().checked);
    EXPECT_FALSE(source.state().checked);
    EXPECT_TRUE(find_by_name<QWidget>(*window, "kit_view").isVisible());

    // Scroll bars are named after what they scroll.
    const std::pair<const char*, QString> areas[] = {
        {"source_list", QStringLiteral("Source images")},
        {"preview", QStringLiteral("Source preview")},
        {"kit_view", QStringLiteral("Kit preview")},
        {"right_scroller", QStringLiteral("Kit settings")},
        {"main_scroller", QStringLiteral("Window content")},
    };
    for (const auto& [name, what] : areas) {
        auto& area = find_by_name<QAbstractScrollArea>(*window, name);
        EXPECT_EQ(interface_of(*area.verticalScrollBar()).text(QAccessible::Name),
                  what + QStringLiteral(", vertical"));
        EXPECT_EQ(interface_of(*area.horizontalScrollBar()).text(QAccessible::Name),
                  what + QStringLiteral(", horizontal"));
    }
    EXPECT_EQ(interface_of(find_by_name<QWidget>(*window, "status")).role(),
              QAccessible::StatusBar);
}

// The status line is the text of the window's status bar, which screen readers watch; each new
// text is its new name. (The change event itself reaches only a platform with an accessibility
// bridge, which the offscreen platform lacks.)
TEST_F(AccessibilityTest, StatusLineIsTheStatusBarsText) {
    QAccessibleInterface& line = interface_of(find_by_name<QLabel>(*window, "status_line"));
    ASSERT_NE(line.parent(), nullptr);
    EXPECT_EQ(line.parent()->role(), QAccessible::StatusBar);
    const std::filesystem::path image = home() / "one.png";
    write_png(image, 8, 8, Qt::red);
    add_sources({image});
    EXPECT_EQ(line.text(QAccessible::Name), QStringLiteral("1 source image(s) loaded."));
}

}  // namespace
}  // namespace brimvane::testing
