/*
 * Supplies the toolkit's dialogs as callables that hold no state. The file, folder and text
 * prompts use static toolkit functions and map a cancel to an empty result, while messages go
 * through make_message_box, which builds the box without opening it, so its setup can be used
 * apart from the modal call.
 */
#include "dialogs.hpp"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace brimvane {

Dialogs toolkit_dialogs() {
    Dialogs dialogs;
    dialogs.open_files = [](QWidget* parent, const QString& title, const QStringList& filters) {
        return QFileDialog::getOpenFileNames(parent, title, QString(),
                                             filters.join(QStringLiteral(";;")));
    };
    dialogs.choose_folder = [](QWidget* parent, const QString& title,
                               const QString& start) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(parent, title, start);
        // An empty path is the toolkit's sign for a cancel.
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        return folder;
    };
    dialogs.ask_text = [](QWidget* parent, const QString& title,
                          const QString& label) -> std::optional<QString> {
        bool accepted = false;
        const QString text =
            QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &accepted);
        // Decided by the flag, not the text: OK on an empty line is a valid answer and returns an
        // empty string.
        if (!accepted) {
            return std::nullopt;
        }
        return text;
    };
    dialogs.show_message = [](QWidget* parent, MessageKind kind, const QString& title,
                              const QString& text) {
        // The temporary pointer lives until the end of this statement, so the box outlasts exec(),
        // which blocks until it is closed, and is then destroyed instead of lingering as a child
        // of `parent`.
        make_message_box(parent, kind, title, text)->exec();
    };
    return dialogs;
}

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, MessageKind kind,
                                              const QString& title, const QString& text) {
    // Indexed by the value of MessageKind, so the order must match the enum: error is 2 and picks
    // Critical. A new kind needs an entry here.
    constexpr QMessageBox::Icon ICONS[] = {QMessageBox::Information, QMessageBox::Warning,
                                           QMessageBox::Critical};
    auto box =
        std::make_unique<QMessageBox>(ICONS[int(kind)], title, text, QMessageBox::Ok, parent);
    // The toolkit wraps the text past half the screen's width and fits the box's height to it;
    // file names in messages must not be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return box;
}

}  // namespace brimvane
