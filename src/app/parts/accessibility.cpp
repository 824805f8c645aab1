/*
 * Lets a widget report a different role to screen readers. The role is stored as a dynamic
 * property on the widget; when the toolkit needs an accessible interface, the installed factory
 * reads the property and builds a RoleAccessible, or declines so that the toolkit's own is used.
 * The remaining functions name scroll bars and send a change event for a label.
 */
#include "accessibility.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QLabel>
#include <QScrollBar>
#include <QVariant>

namespace brimvane {

namespace {

// The dynamic property that holds a widget's accessible role.
constexpr char ROLE_PROPERTY[] = "accessibleRole";

// Takes the place of the interface the toolkit would pick for the widget's class. The generic base
// knows nothing of buttons, so the check state, the name taken from the button's text and the
// press action are added back here.
class RoleAccessible : public QAccessibleWidget {
  public:
    RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (const QAbstractButton* button = checkable_button()) {
            state.checkable = true;
            state.checked = button->isChecked();
        }
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        // A name set explicitly on the widget wins; the button's text only fills a gap.
        if (kind == QAccessible::Name && text.isEmpty()) {
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget())) {
                text = button->text();
            }
        }
        return text;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Offered under the same condition that doAction tests, so an advertised press is one it
        // can carry out.
        if (checkable_button() != nullptr) {
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString& action) override {
        if (action == pressAction()) {
            if (QAbstractButton* button = checkable_button()) {
                // Goes through click() rather than setChecked(), so the button's clicked signal
                // fires as for a user's press, and a disabled button ignores it.
                button->click();
                return;
            }
        }
        QAccessibleWidget::doAction(action);
    }

  private:
    QAbstractButton* checkable_button() const {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        return button != nullptr && button->isCheckable() ? button : nullptr;
    }
};

// Called by the toolkit for objects of all kinds. Null means "not mine" and lets other factories
// or the built-in interfaces answer; a returned interface belongs to the toolkit. The class name
// is ignored because the property alone decides.
QAccessibleInterface* role_from_property(const QString& /*class_name*/, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    const QVariant role = widget->property(ROLE_PROPERTY);
    // An invalid variant means the property was never set; a stored role of 0 would still be
    // valid.
    if (!role.isValid()) {
        return nullptr;
    }
    return new RoleAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void set_accessible_role(QWidget& widget, QAccessible::Role role) {
    // The initialiser of a static local runs on the first call only, so one factory serves every
    // widget.
    static const bool FACTORY_INSTALLED = [] {
        QAccessible::installFactory(role_from_property);
        return true;
    }();
    static_cast<void>(FACTORY_INSTALLED);
    widget.setProperty(ROLE_PROPERTY, static_cast<int>(role));
    // An interface the toolkit made already (building a widget may ask for one) is made again,
    // this time with the role.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
    // The property is already set, so an interface made by the query itself has the new role and
    // stays. One cached earlier with another role is dropped, and the next query builds its
    // replacement.
    if (made != nullptr && made->role() != role) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

void name_scroll_bars(QAbstractScrollArea& area, const QString& what) {
    area.verticalScrollBar()->setAccessibleName(what + QStringLiteral(", vertical"));
    area.horizontalScrollBar()->setAccessibleName(what + QStringLiteral(", horizontal"));
}

void announce_text_change(QLabel& label) {
    // A label without an accessible name of its own is named by its text, so new text is reported
    // as a changed name.
    QAccessibleEvent event(&label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace brimvane
