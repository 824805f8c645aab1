#pragma once
// Every dialog the window opens goes through these calls, so that tests can answer them.

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

class QMessageBox;
class QWidget;

namespace brimvane {

enum class MessageKind { info, warning, error };

struct Dialogs {
    // Asks for several files to open; `filters` are "Name (*.a *.b)" texts, the first in force.
    // Returns the chosen paths, none when cancelled.
    std::function<QStringList(QWidget* parent, const QString& title, const QStringList& filters)>
        open_files;
    // Asks for a folder, starting in `start`; nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                         const QString& start)>
        choose_folder;
    // The one-line prompt; nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                         const QString& label)>
        ask_text;
    // A modal message box.
    std::function<void(QWidget* parent, MessageKind kind, const QString& title,
                       const QString& text)>
        show_message;
};

// The toolkit's own dialogs.
Dialogs toolkit_dialogs();

// The box that show_message of toolkit_dialogs() opens: plain text that wraps within about half
// the screen, the box as tall as the text needs, and the text selectable for copying.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, MessageKind kind,
                                              const QString& title, const QString& text);

}  // namespace brimvane
