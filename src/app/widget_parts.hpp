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

// `widget` with empty space around it, for a cell of a grid.
QBoxLayout* with_margins(QWidget* widget, const QMargins& margins, Qt::Alignment alignment = {});

}  // namespace brimvane
