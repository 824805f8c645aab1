#pragma once
// Observable form values. A widget bound to a value shows every change of it at once, and every
// edit in the widget changes the value; handlers read and set the values, never the widgets.

#include <QObject>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace brimvane {

class BoundText : public QObject {
    Q_OBJECT
  public:
    explicit BoundText(QString value = {});

    const QString& get() const { return _value; }
    // Emits changed() only when the text differs from the current one.
    void set(const QString& value);

  signals:
    void changed(const QString& value);

  private:
    QString _value;
};

class BoundFlag : public QObject {
    Q_OBJECT
  public:
    explicit BoundFlag(bool value = false);

    bool get() const { return _value; }
    void set(bool value);

  signals:
    void changed(bool value);

  private:
    bool _value;
};

void bind(QLineEdit& entry, BoundText& value);
// A read-only combo box shows the value when it is one of its entries.
void bind(QComboBox& combo, BoundText& value);
// One way: the label shows the value.
void bind(QLabel& label, BoundText& value);
void bind(QCheckBox& box, BoundFlag& value);
// The button sets the value to `own_value` when chosen, and shows as chosen while they are equal.
void bind(QRadioButton& button, BoundText& value, const QString& own_value);

}  // namespace brimvane
