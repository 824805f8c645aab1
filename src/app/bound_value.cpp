#include "bound_value.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace brimvane {

BoundText::BoundText(QString value) : _value(std::move(value)) {}

void BoundText::set(const QString& value) {
    if (value == _value) {
        return;
    }
    _value = value;
    emit changed(_value);
}

BoundFlag::BoundFlag(bool value) : _value(value) {}

void BoundFlag::set(bool value) {
    if (value == _value) {
        return;
    }
    _value = value;
    emit changed(_value);
}

// Each connection names the receiving side as its context, so it ends with whichever side is
// destroyed first.

void bind(QLineEdit& entry, BoundText& value) {
    // A text set from outside shows from its start, as a freshly filled entry does.
    const auto show = [&entry](const QString& text) {
        if (entry.text() != text) {
            entry.setText(text);
            if (!entry.hasFocus()) {
                entry.setCursorPosition(0);
            }
        }
    };
    show(value.get());
    QObject::connect(&entry, &QLineEdit::textChanged, &value,
                     [&value](const QString& text) { value.set(text); });
    QObject::connect(&value, &BoundText::changed, &entry, show);
}

void bind(QComboBox& combo, BoundText& value) {
    const auto show = [&combo](const QString& text) {
        const int index = combo.findText(text);
        if (index >= 0) {
            combo.setCurrentIndex(index);
        }
    };
    show(value.get());
    QObject::connect(&combo, &QComboBox::currentTextChanged, &value,
                     [&value](const QString& text) { value.set(text); });
    QObject::connect(&value, &BoundText::changed, &combo, show);
}

void bind(QLabel& label, BoundText& value) {
    label.setText(value.get());
    QObject::connect(&value, &BoundText::changed, &label, &QLabel::setText);
}

void bind(QCheckBox& box, BoundFlag& value) {
    box.setChecked(value.get());
    QObject::connect(&box, &QCheckBox::toggled, &value, [&value](bool on) { value.set(on); });
    QObject::connect(&value, &BoundFlag::changed, &box, &QCheckBox::setChecked);
}

void bind(QRadioButton& button, BoundText& value, const QString& own_value) {
    const auto show = [&button, own_value](const QString& text) {
        if (text == own_value) {
            button.setChecked(true);
        } else if (button.isChecked()) {
            // A value that no button carries leaves every button unchosen, which an exclusive
            // group would not allow.
            button.setAutoExclusive(false);
            button.setChecked(false);
            button.setAutoExclusive(true);
        }
    };
    show(value.get());
    QObject::connect(&button, &QRadioButton::toggled, &value, [&value, own_value](bool on) {
        if (on) {
            value.set(own_value);
        }
    });
    QObject::connect(&value, &BoundText::changed, &button, show);
}

}  // namespace brimvane
