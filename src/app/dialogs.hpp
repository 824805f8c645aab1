#pragma once
// Every dialog the window opens goes through this interface, so that tests can answer them.

#include <optional>

#include <QString>
#include <QStringList>

class QWidget;

namespace brimvane {

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Asks for several files to open; `filters` are "Name (*.a *.b)" texts, the first in force.
    // Returns the chosen paths, none when cancelled.
    virtual QStringList open_files(QWidget* parent, const QString& title,
                                   const QStringList& filters) = 0;
    // Asks for a folder, starting in `start`; nothing when cancelled.
    virtual std::optional<QString> choose_folder(QWidget* parent, const QString& title,
                                                 const QString& start) = 0;
    // The one-line prompt; nothing when cancelled.
    virtual std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                            const QString& label) = 0;

    // Modal message boxes.
    virtual void show_info(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The toolkit's own dialogs.
class QtDialogs final : public Dialogs {
  public:
    QStringList open_files(QWidget* parent, const QString& title,
                           const QStringList& filters) override;
    std::optional<QString> choose_folder(QWidget* parent, const QString& title,
                                         const QString& start) override;
    std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                    const QString& label) override;
    void show_info(QWidget* parent, const QString& title, const QString& text) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
};

}  // namespace brimvane
