#include "gui_test_support.hpp"

#include <QTest>

#include <QCoreApplication>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPushButton>
#include <QThread>

#include "qt_text.hpp"

namespace brimvane::testing {

QStringList FakeDialogs::open_files(QWidget* /*parent*/, const QString& title,
                                    const QStringList& filters) {
    _script->last_title = title;
    _script->last_filters = filters;
    if (_script->files.empty()) {
        return {};
    }
    QStringList answer = _script->files.front();
    _script->files.pop_front();
    return answer;
}

std::optional<QString> FakeDialogs::choose_folder(QWidget* /*parent*/, const QString& title,
                                                  const QString& start) {
    _script->last_title = title;
    _script->last_start = start;
    if (_script->folders.empty()) {
        return std::nullopt;
    }
    const bool answered = _script->folders.front().has_value();
    const QString answer = _script->folders.front().value_or(QString());
    _script->folders.pop_front();
    if (!answered) {
        return std::nullopt;
    }
    return answer;
}

std::optional<QString> FakeDialogs::ask_text(QWidget* /*parent*/, const QString& title,
                                             const QString& label) {
    _script->last_title = title + QLatin1Char('|') + label;
    if (_script->texts.empty()) {
        return std::nullopt;
    }
    const bool answered = _script->texts.front().has_value();
    const QString answer = _script->texts.front().value_or(QString());
    _script->texts.pop_front();
    if (!answered) {
        return std::nullopt;
    }
    return answer;
}

void FakeDialogs::show_info(QWidget* /*parent*/, const QString& title, const QString& text) {
    _script->boxes.push_back({"info", title, text});
}

void FakeDialogs::show_warning(QWidget* /*parent*/, const QString& title, const QString& text) {
    _script->boxes.push_back({"warning", title, text});
}

void FakeDialogs::show_error(QWidget* /*parent*/, const QString& title, const QString& text) {
    _script->boxes.push_back({"error", title, text});
}

void write_png(const std::filesystem::path& path, int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(color);
    ASSERT_TRUE(image.save(path_text(path), "PNG")) << path;
}

QComboBox& fit_combo(QWidget& window) {
    for (QComboBox* combo : window.findChildren<QComboBox*>()) {
        if (combo->findText(QStringLiteral("cover")) >= 0) {
            return *combo;
        }
    }
    ADD_FAILURE() << "no fit combo box";
    throw std::runtime_error("no fit combo box");
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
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
    _home = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(_home->isValid());
    _old_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(_home->path()));
    open_window();
}

void WindowTest::TearDown() {
    window.reset();
    qputenv("HOME", _old_home);
    _home.reset();
}

void WindowTest::open_window() {
    window = std::make_unique<BrimvaneApp>(std::make_unique<FakeDialogs>(dialogs));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

std::filesystem::path WindowTest::home() const {
    return path_from(_home->path());
}

std::filesystem::path WindowTest::preset_file() const {
    return home() / ".config" / "hollowstar-brimvane" / "presets.json";
}

void WindowTest::add_sources(const std::vector<std::filesystem::path>& paths) {
    QStringList answer;
    for (const auto& path : paths) {
        answer << path_text(path);
    }
    dialogs->files.push_back(answer);
    press(QStringLiteral("Add Images"));
}

QString WindowTest::preview_text() const {
    const auto* text = dynamic_cast<const QGraphicsTextItem*>(window->preview_item);
    return text != nullptr ? text->toPlainText() : QString();
}

void WindowTest::press(const QString& button_text) {
    find_by_text<QPushButton>(*window, button_text).click();
    wait_for_preview();
}

void WindowTest::wait_for_preview() const {
    EXPECT_TRUE(wait_until([this] { return preview_text() != QStringLiteral("Loading..."); }));
}

}  // namespace brimvane::testing
