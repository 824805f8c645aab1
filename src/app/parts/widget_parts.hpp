#pragma once
// Small makers of the window's recurring widgets, each with its role in the style sheet.

#include <QMargins>
#include <QString>

class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace brimvane {

// A frame that keeps its children inside its one-pixel outline.
QFrame* make_frame(const char* role, QWidget* parent);

QLabel* make_label(const QString& text, const char* role, QWidget* parent);

// A button that Enter presses only while it has the focus (see MainWindow::keyPressEvent).
QPushButton* make_button(const QString& text, QWidget* parent, const char* role = "button");

QLineEdit* make_entry(const QString& object_name, QWidget* parent);

// Shows `text` in `entry` from its start, as a freshly filled entry does.
void show_text(QLineEdit& entry, const QString& text);

// Marks `entry` as holding text that cannot be used: its border in the error colour, `reason` as
// its tool tip and its description for screen readers. An empty `reason` marks it usable again,
// with `description` as its description.
void mark_unusable(QLineEdit& entry, const QString& reason, const QString& description);

// `widget` with empty space around it, for a cell of a grid.
QBoxLayout* with_margins(QWidget* widget, const QMargins& margins, Qt::Alignment alignment = {});

// Makes every control under `root` that a wheel turn would change (combo boxes, spin boxes,
// sliders other than scroll bars) leave the wheel to the scroll area around it unless it has the
// keyboard focus, so that scrolling a form past it changes nothing.
void leave_wheel_unless_focused(QWidget& root);

// The name and, when not empty, the description a screen reader gives `widget`.
void describe(QWidget& widget, const QString& name, const QString& description = {});

}  // namespace brimvane
