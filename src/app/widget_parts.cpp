/*
 * Builds the window's frames, labels, buttons and entries, each owned by the parent passed in and
 * given its style sheet role before it can be shown.
 */
#include "widget_parts.hpp"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme.hpp"

namespace brimvane {

QFrame* make_frame(const char* role, QWidget* parent) {
    auto* frame = new QFrame(parent);
    set_role(*frame, role);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

QLabel* make_label(const QString& text, const char* role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    set_role(*label, role);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* make_button(const QString& text, QWidget* parent, const char* role) {
    auto* button = new QPushButton(text, parent);
    set_role(*button, role);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* make_entry(const QString& object_name, QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(object_name);
    set_role(*entry, "entry");
    return entry;
}

void show_text(QLineEdit& entry, const QString& text) {
    // Setting even an equal text would move the cursor and clear the undo history.
    if (entry.text() == text) {
        return;
    }
    entry.setText(text);
    // setText leaves the cursor at the end, where a long text shows only its tail.
    if (!entry.hasFocus()) {
        entry.setCursorPosition(0);
    }
}

QBoxLayout* with_margins(QWidget* widget, const QMargins& margins, Qt::Alignment alignment) {
    // Parentless until the caller adds it to a layout, which then owns it.
    auto* box = new QVBoxLayout;
    box->setContentsMargins(margins);
    box->setSpacing(0);
    box->addWidget(widget, 0, alignment);
    return box;
}

}  // namespace brimvane
