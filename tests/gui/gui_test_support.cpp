/*
 * Drives the main window as a user would and reads back what it shows, with its dialogs answered
 * from queues the test fills beforehand. Adding sources queues an answer, clicks the button that
 * consumes it, then pumps events until the loading text is gone. The fixture and the dialog
 * callbacks share one DialogScript, so a test can add answers and read the recorded boxes while
 * the window lives. HOME must point at the scratch folder before the window is built.
 */
#include "gui_test_support.hpp"

#include <QTest>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGraphicsItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>

#include "app/parts/progress_bar.hpp"
#include "app/parts/qt_text.hpp"
#include "app/sources/preview_canvas.hpp"
#include "brimvane/constants.hpp"

namespace brimvane::testing {

namespace {

// The next scripted answer, or nothing (cancelled) when the script has none left. Copied out
// through value_or, which the compiler's flow analysis follows.
std::optional<QString> next_answer(std::deque<std::optional<QString>>& answers) {
    if (answers.empty()) {
        return std::nullopt;
    }
    // A queued nullopt is a scripted cancel and is popped like any answer: {nullopt, "a"} cancels
    // the first question and answers "a" to the second. Both reads come before pop_front, which
    // destroys the element.
    const bool answered = answers.front().has_value();
    const QString answer = answers.front().value_or(QString());
    answers.pop_front();
    if (!answered) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace

Dialogs scripted_dialogs(const std::shared_ptr<DialogScript>& script) {
    Dialogs dialogs;
    dialogs.open_files = [script](QWidget*, const QString& title, const QStringList& filters) {
        script->last_title = title;
        script->last_filters = filters;
        // Here an empty list, not nullopt, stands for a cancelled dialog.
        if (script->files.empty()) {
            return QStringList();
        }
        QStringList answer = script->files.front();
        script->files.pop_front();
        return answer;
    };
    dialogs.choose_folder = [script](QWidget*, const QString& title, const QString& start) {
        script->last_title = title;
        script->last_start = start;
        return next_answer(script->folders);
    };
    dialogs.ask_text = [script](QWidget*, const QString& title, const QString& label) {
        script->last_title = title + QLatin1Char('|') + label;
        return next_answer(script->texts);
    };
    dialogs.show_message = [script](QWidget*, MessageKind kind, const QString& title,
                                    const QString& text) {
        // Indexed by the numeric value of MessageKind, so the order and number of names must match
        // that enum.
        const char* names[] = {"info", "warning", "error"};
        script->boxes.push_back({names[int(kind)], title, text});
    };
    return dialogs;
}

void write_png(const std::filesystem::path& path, int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(color);
    ASSERT_TRUE(image.save(path_text(path), "PNG")) << path;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    // `waited` counts only the sleeps, so the real wait can be longer: 20000 ms means up to 4000
    // rounds, each with event processing on top.
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) {
            return true;
        }
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    return done();
}

void WindowTest::SetUp() {
    home_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(home_->isValid());
    old_home_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home_->path()));
    open_window();
}

void WindowTest::TearDown() {
    // The window goes first, while HOME still names the scratch folder; the folder is deleted
    // last, after HOME is restored.
    window.reset();
    qputenv("HOME", old_home_);
    home_.reset();
}

void WindowTest::open_window() {
    // On a second call the new window is built before the assignment destroys the old one.
    window = std::make_unique<MainWindow>(scripted_dialogs(dialogs), observer);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

std::filesystem::path WindowTest::home() const {
    return path_from(home_->path());
}

std::filesystem::path WindowTest::preset_file() const {
    return home() / ".config" / "hollowstar-brimvane" / "presets.json";
}

void WindowTest::add_sources(const std::vector<std::filesystem::path>& paths) {
    QStringList answer;
    for (const auto& path : paths) {
        answer << path_text(path);
    }
    // All paths form one answer, for one dialog call. It joins the end of the queue, so unused
    // earlier answers are taken first.
    dialogs->files.push_back(answer);
    press(QStringLiteral("Add Images"));
}

void WindowTest::press(const QString& button_text) {
    find_by_text<QPushButton>(*window, button_text).click();
    wait_for_preview();
}

void WindowTest::wait_for_preview() const {
    // Ends after one round of events when nothing is loading, as an image gives an empty text.
    EXPECT_TRUE(wait_until([this] { return preview_text() != QStringLiteral("Loading..."); }));
}

QLineEdit& WindowTest::entry(const char* name) const {
    return find_by_name<QLineEdit>(*window, name);
}

void WindowTest::set_entry(const char* name, const QString& text) const {
    entry(name).setText(text);
}

void WindowTest::set_formats(const std::vector<std::string>& on) const {
    for (const std::string_view id : FORMAT_IDS) {
        const std::string name = "format_" + std::string(id);
        find_by_name<QCheckBox>(*window, name.c_str())
            .setChecked(std::find(on.begin(), on.end(), id) != on.end());
    }
}

QString WindowTest::status() const {
    return find_by_name<QLabel>(*window, "status_line").text();
}

QListWidget& WindowTest::source_list() const {
    return find_by_name<QListWidget>(*window, "source_list");
}

PreviewCanvas& WindowTest::preview() const {
    return find_by_name<PreviewCanvas>(*window, "preview");
}

QGraphicsItem* WindowTest::preview_item() const {
    QList<QGraphicsItem*> items = preview().scene()->items();
    // items() also returns child items; only top-level ones count here.
    items.removeIf([](const QGraphicsItem* item) { return item->parentItem() != nullptr; });
    EXPECT_EQ(items.size(), 1);
    return items.isEmpty() ? nullptr : items.front();
}

QString WindowTest::preview_text() const {
    // The cast gives null for an image and for a missing item alike.
    const auto* text = dynamic_cast<const QGraphicsTextItem*>(preview_item());
    return text != nullptr ? text->toPlainText() : QString();
}

bool WindowTest::progress_running() const {
    return find_by_name<IndeterminateProgressBar>(*window, "progress").is_running();
}

}  // namespace brimvane::testing
