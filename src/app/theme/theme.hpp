#pragma once
// The dark HollowStar look of the desktop window: one typed palette made from COLORS, one style
// sheet and a thin style over Fusion. Widgets pick a style from the sheet by object name or by
// the dynamic property "role" (for example "panel" or "accent").

#include <string_view>

#include <QColor>

#include "brimvane/constants.hpp"

class QWidget;

namespace brimvane {

// The value of one key of COLORS, looked up while compiling: an unknown key does not compile.
consteval std::string_view palette_value(std::string_view key) {
    for (const NamedColor& entry : COLORS) {
        if (entry.key == key) {
            return entry.value;
        }
    }
    throw "no such colour in COLORS";
}

// The window's colours by name.
struct ThemePalette {
    QColor bg;
    QColor panel;
    QColor panel_alt;
    QColor field;
    QColor border;
    QColor border_hot;
    QColor text;
    QColor muted;
    QColor accent;
    QColor accent_hot;
    QColor selection;
    QColor danger;       // a field whose text cannot be used, a source that cannot be read
    QColor accent_text;  // the convert button's and the badge's letter
};

const ThemePalette& theme_palette();

// The dynamic property that gives a widget its role in the style sheet.
inline constexpr char ROLE_PROPERTY[] = "role";

// The dynamic property, true or false, that marks an entry whose text cannot be used.
inline constexpr char INVALID_PROPERTY[] = "invalid";

// Gives `widget` the named role; call before the widget is first shown.
void set_role(QWidget& widget, const char* role);

// Turns the application dark: the window's own background, the application-wide font and palette
// (classic widgets, menus, stock dialogs), the Fusion-based style and the one style sheet. Call on
// the main window before it has any child widget.
void apply_hollowstar_theme(QWidget& window);

}  // namespace brimvane
