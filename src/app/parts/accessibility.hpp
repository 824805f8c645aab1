#pragma once
// What screen readers are told beyond the toolkit's own: roles where a widget plays another part
// than its class (two buttons that choose a page are radio buttons of a group), the names of
// scroll bars, and changes of a line of text that they should read out.

#include <QAccessible>
#include <QString>

class QAbstractScrollArea;
class QLabel;
class QWidget;

namespace brimvane {

// Gives `widget` the accessible `role`; its name, description and state stay the widget's own,
// and a checkable button keeps its checked state and its press action. Call before the widget is
// first shown.
void set_accessible_role(QWidget& widget, QAccessible::Role role);

// Names the scroll bars of `area` after what it scrolls ("Source images, vertical").
void name_scroll_bars(QAbstractScrollArea& area, const QString& what);

// Tells screen readers that the text of `label` changed, so that they read the new text.
void announce_text_change(QLabel& label);

}  // namespace brimvane
