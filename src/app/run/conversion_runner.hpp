#pragma once
// A conversion started from the window, run on a worker thread of its own while the window stays
// responsive. Messages and the outcome come back as signals on the UI thread.

#include <stop_token>
#include <thread>

#include <QObject>
#include <QString>

#include "conversion_settings.hpp"

namespace brimvane {

// Watches a run from its worker thread; tests use it to act at an exact point of a run.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // Just before the options of the source at 1-based `index` are read.
    virtual void options_requested(int index) = 0;
};

class ConversionRunner : public QObject {
    Q_OBJECT
  public:
    explicit ConversionRunner(RunObserver* observer = nullptr, QObject* parent = nullptr);
    // Stops a run at its next check and waits for it to finish the file it is writing.
    ~ConversionRunner() override;

    // The per-source settings that sources not begun yet will use.
    void set_settings(KitSettings settings);
    // Starts a run of `plan`; one run at a time: the next may start once this one has ended.
    void start(RunPlan plan);
    // The running conversion, if any, stops at its next check and starts nothing more; it then ends
    // without a signal. A run started later has a stop of its own. Called on the thread that
    // starts runs.
    void stop();

  signals:
    void message(const QString& text);
    void finished(int files_written);
    void failed(const QString& error);

  private:
    void work(const RunPlan& plan, const std::stop_token& stop);
    // Runs `call` on the UI thread, after the calls posted before it.
    void post(std::function<void()> call);
    void join();

    RunObserver* observer_;
    LiveSettings live_settings_;
    // One thread per run, each with its own stop.
    std::jthread worker_;
};

}  // namespace brimvane
