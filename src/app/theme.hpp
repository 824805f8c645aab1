#pragma once
// The dark HollowStar look of the desktop window: one palette, one style sheet and a thin style
// over Fusion, all built from COLORS. Widgets pick a named style with the dynamic property
// "styleName" (for example "Panel.TFrame" or "Accent.TButton").

#include <string_view>

#include <QColor>

class QWidget;

namespace brimvane {

// The dynamic property that names a widget's style.
inline constexpr char STYLE_PROPERTY[] = "styleName";

// The palette colour of one key of COLORS; throws std::out_of_range for an unknown key.
QColor theme_color(std::string_view key);

// Gives `widget` the named style; call before the widget is first shown.
void set_style_name(QWidget& widget, const char* style_name);

// Turns the application dark: the window's own background, the application-wide font and palette
// (classic widgets, menus, stock dialogs), the Fusion-based style and the style sheet with every
// named style. Call on the main window before it has any child widget.
void apply_hollowstar_theme(QWidget& window);

}  // namespace brimvane
