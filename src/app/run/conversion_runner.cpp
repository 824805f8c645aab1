/*
 * Runs one batch conversion on a worker thread and hands its messages and outcome to the thread
 * this object lives on. The worker emits no signal directly: it queues calls through post(), which
 * run in order in the event loop. Stopping is cooperative, through a stop token checked between
 * steps.
 */
#include "conversion_runner.hpp"

#include <QMetaObject>

#include "brimvane/converter.hpp"
#include "parts/qt_text.hpp"

namespace brimvane {

ConversionRunner::ConversionRunner(RunObserver* observer, QObject* parent)
    : QObject(parent), observer_(observer) {}

ConversionRunner::~ConversionRunner() {
    // The worker uses this object's members, so it must have ended before they are destroyed;
    // asking it to stop first keeps the wait short.
    stop();
    join();
}

void ConversionRunner::set_settings(KitSettings settings) {
    live_settings_.store(std::move(settings));
}

void ConversionRunner::stop() {
    worker_.request_stop();
}

void ConversionRunner::join() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ConversionRunner::start(RunPlan plan) {
    // Waits for an earlier worker to end, so a run still going blocks the caller here.
    join();
    try {
        worker_ = std::jthread(
            [this, plan = std::move(plan)](const std::stop_token& stop) { work(plan, stop); });
    } catch (const std::system_error& error) {
        emit failed(shown_text(error.what()));
    }
}

void ConversionRunner::work(const RunPlan& plan, const std::stop_token& stop) {
    const OptionsFactory factory = [&](const std::filesystem::path& path, int index) {
        // The observer comes before the check, so a stop requested during options_requested(3)
        // ends the run before the third source's settings are read.
        if (observer_ != nullptr) {
            observer_->options_requested(index);
        }
        throw_if_stopped(stop);
        return options_for(plan, live_settings_, path, index);
    };
    // Called before each source and after each file written: the place to stop between files.
    const ProgressSink sink = [&](const std::string& text) {
        throw_if_stopped(stop);
        post([this, line = shown_text(text)] { emit message(line); });
    };
    // The outcome is the worker's last act, so joining on its arrival is momentary.
    try {
        const std::vector<std::filesystem::path> written =
            convert_batch(plan.sources, factory, sink, BatchLookahead::next_source, stop);
        post([this, count = int(written.size())] {
            // Joined before the signal, so a slot that starts the next run finds no worker left to
            // wait for.
            join();
            emit finished(count);
        });
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
        post([this, text = shown_text(error.what())] {
            join();
            emit failed(text);
        });
    } catch (...) {
        post([this] {
            join();
            emit failed(QStringLiteral("The conversion stopped unexpectedly."));
        });
    }
}

void ConversionRunner::post(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

}  // namespace brimvane
