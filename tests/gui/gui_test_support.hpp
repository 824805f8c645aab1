#pragma once
// Shared helpers of the window tests: dialogs answered by the test, a scratch home folder, image
// fixtures written in code, and lookups of the window's widgets by their texts.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include "brimvane_app.hpp"

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace brimvane::testing {

// One message box the window showed.
struct ShownBox {
    std::string kind;  // "info", "warning" or "error"
    QString title;
    QString text;
};

// What the fake dialogs were asked and what they answer. Unanswered questions are cancelled.
struct DialogScript {
    std::deque<QStringList> files;
    std::deque<std::optional<QString>> folders;
    std::deque<std::optional<QString>> texts;

    std::vector<ShownBox> boxes;
    QString last_title;
    QStringList last_filters;
    QString last_start;
};

class FakeDialogs final : public Dialogs {
  public:
    explicit FakeDialogs(std::shared_ptr<DialogScript> script) : _script(std::move(script)) {}

    QStringList open_files(QWidget* parent, const QString& title,
                           const QStringList& filters) override;
    std::optional<QString> choose_folder(QWidget* parent, const QString& title,
                                         const QString& start) override;
    std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                    const QString& label) override;
    void show_info(QWidget* parent, const QString& title, const QString& text) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_error(QWidget* parent, const QString& title, const QString& text) override;

  private:
    std::shared_ptr<DialogScript> _script;
};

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

// The fit mode's combo box: the one that offers "cover".
QComboBox& fit_combo(QWidget& window);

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
    QString preview_text() const;
    // Clicks the button, then waits for a preview it started to be shown.
    void press(const QString& button_text);
    void wait_for_preview() const;

    std::shared_ptr<DialogScript> dialogs = std::make_shared<DialogScript>();
    std::unique_ptr<BrimvaneApp> window;

  private:
    std::unique_ptr<QTemporaryDir> _home;
    QByteArray _old_home;
};

}  // namespace brimvane::testing
