#include "widget_parts.hpp"

#include <algorithm>
#include <string_view>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "theme/theme.hpp"

namespace brimvane {

namespace {

// Ignores a wheel turn over a control without focus; the toolkit then offers it to the parents.
class WheelGuard : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

bool turns_with_the_wheel(const QWidget& widget) {
    return qobject_cast<const QComboBox*>(&widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr ||
           (qobject_cast<const QAbstractSlider*>(&widget) != nullptr &&
            qobject_cast<const QScrollBar*>(&widget) == nullptr);
}

}  // namespace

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
    if (std::string_view(role) == "button") {
        // As wide as its text needs, and at least as wide as "Delete" would be, so that short
        // buttons match. Not a min-width in the style sheet: a layout may squeeze a widget down
        // to that, cutting a longer text on a crowded screen.
        button->ensurePolished();
        const QFontMetrics metrics = button->fontMetrics();
        const int padding = button->sizeHint().width() - metrics.horizontalAdvance(text);
        button->setMinimumWidth(
            std::max(button->sizeHint().width(),
                     padding + metrics.horizontalAdvance(QStringLiteral("Delete"))));
    }
    return button;
}

QLineEdit* make_entry(const QString& object_name, QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(object_name);
    set_role(*entry, "entry");
    return entry;
}

void show_text(QLineEdit& entry, const QString& text) {
    if (entry.text() == text) {
        return;
    }
    entry.setText(text);
    if (!entry.hasFocus()) {
        entry.setCursorPosition(0);
    }
}

void mark_unusable(QLineEdit& entry, const QString& reason, const QString& description) {
    const bool unusable = !reason.isEmpty();
    entry.setToolTip(reason);
    entry.setAccessibleDescription(unusable ? reason : description);
    if (entry.property(INVALID_PROPERTY).toBool() != unusable) {
        entry.setProperty(INVALID_PROPERTY, unusable);
        // The style sheet reads the property only when the widget is polished again.
        entry.style()->unpolish(&entry);
        entry.style()->polish(&entry);
    }
}

QBoxLayout* with_margins(QWidget* widget, const QMargins& margins, Qt::Alignment alignment) {
    auto* box = new QVBoxLayout;
    box->setContentsMargins(margins);
    box->setSpacing(0);
    box->addWidget(widget, 0, alignment);
    return box;
}

void leave_wheel_unless_focused(QWidget& root) {
    auto* guard = new WheelGuard(&root);
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!turns_with_the_wheel(*widget)) {
            continue;
        }
        widget->installEventFilter(guard);
        // Nor does the wheel give them the focus.
        if (widget->focusPolicy() == Qt::WheelFocus) {
            widget->setFocusPolicy(Qt::StrongFocus);
        }
    }
}

void describe(QWidget& widget, const QString& name, const QString& description) {
    widget.setAccessibleName(name);
    if (!description.isEmpty()) {
        widget.setAccessibleDescription(description);
    }
}

}  // namespace brimvane
