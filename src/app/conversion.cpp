// The conversion run on a worker thread, and the output folder's two buttons.
#include <QDesktopServices>
#include <QMetaObject>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include "brimvane/converter.hpp"
#include "brimvane/user_paths.hpp"
#include "brimvane_app.hpp"
#include "progress_bar.hpp"
#include "qt_text.hpp"

namespace brimvane {

namespace {

// Runs a conversion away from the UI thread and brings its outcome back. start_conversion checks
// the form and copies sizes, formats, output folder and sources into a RunPlan, which moves into
// the thread that runs worker, while the other settings travel through _live_settings. The worker
// changes bound values and widgets only through _post, and it ends by posting either
// _conversion_done or _conversion_failed. Both begin with _end_run, which joins the thread and
// frees the button. A requested stop becomes a Cancelled exception, which ends the run without an
// outcome.
void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Cancelled{};
    }
}

}  // namespace

void BrimvaneApp::choose_output() {
    const std::optional<QString> folder =
        _dialogs->choose_folder(this, QStringLiteral("Choose output folder"), output_var.get());
    if (folder) {
        output_var.set(*folder);
    }
}

void BrimvaneApp::_sync_live_settings() {
    KitSettings settings;
    // An unknown text falls back to a default instead of throwing, since this runs from change
    // signals. The background is passed on as typed, because it may be half-written, such as
    // "#12".
    settings.naming = naming_mode_from_text(to_utf8(naming_var.get())).value_or(NamingMode::fixed);
    settings.name = to_utf8(name_var.get());
    settings.fit = fit_mode_from_text(to_utf8(fit_var.get())).value_or(FitMode::contain);
    settings.background = to_utf8(background_var.get());
    settings.overwrite = overwrite_var.get();
    settings.organize_by_format = organize_var.get();
    _live_settings.store(std::move(settings));
}

void BrimvaneApp::_options_requested(int /*index*/) {}

void BrimvaneApp::start_conversion() {
    if (source_files.empty()) {
        _dialogs->show_warning(this, QStringLiteral("No Source Images"),
                               QStringLiteral("Select at least one image first."));
        return;
    }
    RunPlan plan;
    // Everything that can reject the form happens before the window shows a run, so a failure
    // leaves the progress bar and the button untouched.
    try {
        plan.sizes = parse_sizes(to_utf8(sizes_var.get()));
        for (const std::string& id : _chosen_formats()) {
            plan.formats.push_back(format_from_text(id).value());
        }
        plan.output_dir = expand_user(to_utf8(output_var.get()));
        create_folder(plan.output_dir);
    } catch (const std::exception& error) {
        _dialogs->show_error(this, QStringLiteral("Invalid Settings"),
                             QString::fromUtf8(error.what()));
        return;
    }
    progress->start(10);
    status_var.set(QStringLiteral("Brimvane is forging the icon kit..."));
    plan.sources = source_files;
    // One run at a time: the next may start once this one has shown its outcome.
    _convert_button->setEnabled(false);
    // Assigning to a joinable std::thread calls std::terminate, so an earlier thread has to be
    // joined first.
    if (_worker.joinable()) {
        _worker.join();
    }
    try {
        // The thread owns its plan. If it cannot be started, _conversion_failed undoes the running
        // state.
        _worker = std::thread([this, plan = std::move(plan)] { worker(plan); });
    } catch (const std::system_error& error) {
        _conversion_failed(QString::fromUtf8(error.what()));
    }
}

void BrimvaneApp::worker(const RunPlan& plan) {
    const std::stop_token stop = _stop.get_token();
    const OptionsFactory factory = [&](const std::filesystem::path& path, int index) {
        // The hook runs before the stop check, so a stop requested inside it takes effect before
        // this source's options are read.
        _options_requested(index);
        throw_if_stopped(stop);
        return options_for(plan, _live_settings, path, index);
    };
    // Called before each source and after each file written: the place to stop between files.
    const ProgressSink sink = [&](const std::string& message) {
        throw_if_stopped(stop);
        // The text is copied into the call, which may run after message is gone.
        _post([this, text = to_qstring(message)] { status_var.set(text); });
    };
    try {
        const std::vector<std::filesystem::path> written =
            convert_batch(plan.sources, factory, sink, BatchLookahead::none, stop);
        _post([this, count = int(written.size())] { _conversion_done(count); });
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
        _post([this, text = QString::fromUtf8(error.what())] { _conversion_failed(text); });
    } catch (...) {
        // An exception that left the thread function would terminate the program.
        _post(
            [this] { _conversion_failed(QStringLiteral("The conversion stopped unexpectedly.")); });
    }
}

void BrimvaneApp::_post(std::function<void()> call) {
    // Queued calls run in posting order, so progress texts appear before the outcome.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void BrimvaneApp::_end_run() {
    // The worker posted the outcome as its last act, so this wait is momentary.
    if (_worker.joinable()) {
        _worker.join();
    }
    progress->stop();
    // Enabled only after the join, so the next run finds no thread still working.
    _convert_button->setEnabled(true);
}

void BrimvaneApp::_conversion_done(int count) {
    _end_run();
    status_var.set(QStringLiteral("Complete. Generated %1 file(s).").arg(count));
    _dialogs->show_info(this, QStringLiteral("Brimvane Complete"),
                        QStringLiteral("Generated %1 file(s).").arg(count));
}

void BrimvaneApp::_conversion_failed(const QString& error) {
    _end_run();
    status_var.set(QStringLiteral("Conversion failed."));
    _dialogs->show_error(this, QStringLiteral("Conversion Failed"), error);
}

void BrimvaneApp::open_output() {
    const std::filesystem::path folder = expand_user(to_utf8(output_var.get()));
    try {
        create_folder(folder);
    } catch (const Error& error) {
        // Nothing to open; the status line says why.
        status_var.set(QString::fromUtf8(error.what()));
        return;
    }
#if defined(Q_OS_UNIX)
#if defined(Q_OS_MACOS)
    const QString opener = QStringLiteral("open");
#else
    const QString opener = QStringLiteral("xdg-open");
#endif
    QProcess process;
    process.setProgram(opener);
    // Passed as a single argument without a shell, so spaces in the path need no quoting.
    process.setArguments({path_text(folder)});
    if (!process.startDetached()) {
        // The toolkit's own text names only the failed system call.
        const QString reason = QStandardPaths::findExecutable(opener).isEmpty()
                                   ? QStringLiteral("The program \"%1\" was not found.").arg(opener)
                                   : process.errorString();
        _dialogs->show_error(this, QStringLiteral("Open Folder"), reason);
    }
#else
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path_text(folder)))) {
        _dialogs->show_error(this, QStringLiteral("Open Folder"),
                             QStringLiteral("The system could not open the folder."));
    }
#endif
}

}  // namespace brimvane
