/*
 * Fills a set of callables with the toolkit's ready-made modal dialogs and translates their
 * different ways of reporting a cancel into an empty list or an empty optional.
 */
#include "dialogs.hpp"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace brimvane {

Dialogs toolkit_dialogs() {
    Dialogs dialogs;
    dialogs.open_files = [](QWidget* parent, const QString& title, const QStringList& filters) {
        // The toolkit takes its filters as one string split at ";;", so "PNG (*.png)" and "All
        // (*)" become "PNG (*.png);;All (*)".
        return QFileDialog::getOpenFileNames(parent, title, QString(),
                                             filters.join(QStringLiteral(";;")));
    };
    dialogs.choose_folder = [](QWidget* parent, const QString& title,
                               const QString& start) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(parent, title, start);
        // A cancelled folder dialog returns an empty string, which can stand for no real choice.
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        return folder;
    };
    dialogs.ask_text = [](QWidget* parent, const QString& title,
                          const QString& label) -> std::optional<QString> {
        // The text alone cannot tell a cancel from OK on an empty line; with this flag, the latter
        // returns an empty string rather than nothing.
        bool accepted = false;
        const QString text =
            QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &accepted);
        if (!accepted) {
            return std::nullopt;
        }
        return text;
    };
    dialogs.show_message = [](QWidget* parent, MessageKind kind, const QString& title,
                              const QString& text) {
        switch (kind) {
            case MessageKind::info:
                QMessageBox::information(parent, title, text);
                break;
            case MessageKind::warning:
                QMessageBox::warning(parent, title, text);
                break;
            case MessageKind::error:
                QMessageBox::critical(parent, title, text);
                break;
        }
    };
    return dialogs;
}

}  // namespace brimvane
