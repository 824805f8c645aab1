#pragma once
// Shared helpers of the window tests: dialogs answered by the test, a scratch home folder, image
// fixtures written in code, and lookups of the window's widgets by their texts or object names.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QColor>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include "app/window/main_window.hpp"

class QGraphicsItem;

class QListWidget;

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace brimvane {
class PreviewCanvas;
}

namespace brimvane::testing {

// One message box the window showed.
struct ShownBox {
    std::string kind;  // "info", "warning" or "error"
    QString title;
    QString text;
};

// What the scripted dialogs were asked and what they answer. Unanswered questions are cancelled.
struct DialogScript {
    std::deque<QStringList> files;
    std::deque<std::optional<QString>> folders;
    std::deque<std::optional<QString>> texts;

    std::vector<ShownBox> boxes;
    QString last_title;
    QStringList last_filters;
    QString last_start;
};

// Dialogs that answer from `script` and record what they were asked and shown.
Dialogs scripted_dialogs(const std::shared_ptr<DialogScript>& script);

// Writes a `width` x `height` PNG of one colour.
void write_png(const std::filesystem::path& path, int width, int height, const QColor& color);

// Processes events until `done` holds or `timeout_ms` passes; returns whether it holds.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000);

// The widget of type T under `root` whose text is `text`; fails the test when there is none.
template <typename T>
T& find_by_text(QWidget& root, const QString& text) {
    for (T* widget : root.findChildren<T*>()) {
        if (widget->text() == text) {
            return *widget;
        }
    }
    ADD_FAILURE() << "no widget with the text " << text.toStdString();
    throw std::runtime_error("widget not found");
}

// The widget of type T under `root` named `name`; fails the test when there is none.
template <typename T>
T& find_by_name(const QWidget& root, const char* name) {
    if (T* widget = root.findChild<T*>(QString::fromLatin1(name))) {
        return *widget;
    }
    ADD_FAILURE() << "no widget named " << name;
    throw std::runtime_error("widget not found");
}

// A scratch home folder (HOME points at it) and a window answered by a DialogScript.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the window; tests that need a preset file first write it, then call this.
    virtual void open_window();

    std::filesystem::path home() const;
    std::filesystem::path preset_file() const;
    // Adds `paths` through the "Add Images" button.
    void add_sources(const std::vector<std::filesystem::path>& paths);
    // Clicks the button, then waits for a preview it started to be shown.
    void press(const QString& button_text);
    void wait_for_preview() const;

    // The form's entries by object name ("sizes", "output_folder", ...).
    QLineEdit& entry(const char* name) const;
    void set_entry(const char* name, const QString& text) const;
    // Switches the formats whose ids are listed on and the others off.
    void set_formats(const std::vector<std::string>& on) const;
    QString status() const;
    QListWidget& source_list() const;
    PreviewCanvas& preview() const;
    // The one item the preview shows: a message or an image.
    QGraphicsItem* preview_item() const;
    // The preview's message, or empty while it shows an image.
    QString preview_text() const;
    bool progress_running() const;

    std::shared_ptr<DialogScript> dialogs = std::make_shared<DialogScript>();
    // Given to the window when it is built.
    RunObserver* observer = nullptr;
    std::unique_ptr<MainWindow> window;

  private:
    std::unique_ptr<QTemporaryDir> home_;
    QByteArray old_home_;
};

}  // namespace brimvane::testing
