#include "parallel.hpp"

#include "brimvane/errors.hpp"
#include "memory_budget.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace brimvane::detail {

std::optional<unsigned> threads_override(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view value(text);
    unsigned threads = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), threads);
    if (error != std::errc{} || end != value.data() + value.size() || threads == 0) {
        return std::nullopt;
    }
    return std::min(threads, MAX_JOB_THREADS);
}

unsigned job_threads() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, before any thread of the pool starts
    static const unsigned THREADS = threads_override(std::getenv(THREADS_VARIABLE))
                                        .value_or(std::min(usable_cpus(), MAX_JOB_THREADS));
    return THREADS;
}

namespace {

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// The jobs of one run_jobs call. Every field but the constant ones is guarded by the pool's mutex.
struct Batch {
    const std::vector<std::size_t>& order;
    const std::function<void(std::size_t)>& job;
    const std::stop_token& stop;
    std::size_t next = 0;     // position in `order` of the next job to hand out
    std::size_t running = 0;  // jobs handed out and not yet ended
    std::size_t failed_index = NONE;
    std::exception_ptr failure;

    [[nodiscard]] bool handed_out() const { return next == order.size(); }
    [[nodiscard]] bool finished() const { return handed_out() && running == 0; }
};

// Threads shared by every run_jobs call of the process, nested calls included: one fewer than
// job_threads(), since each call's own thread works too. Any thread with nothing left to do of its
// own batch picks up the jobs of others, newest batch first (usually the pieces of a job already
// under way), so that the cores stay busy to the end of an image's work, and nesting never
// multiplies the threads nor the memory each working thread holds.
class JobPool {
  public:
    static JobPool& instance() {
        // Never destroyed: its threads wait for work until the process ends.
        static auto* const POOL = new JobPool();  // NOLINT(cppcoreguidelines-owning-memory)
        return *POOL;
    }

    void run(Batch& batch) {
        start_workers();
        std::unique_lock lock(mutex_);
        open_.push_back(&batch);
        changed_.notify_all();
        while (!batch.finished()) {
            std::size_t index = NONE;
            Batch* taken = take_job(batch, index) ? &batch : take_any_job(index);
            if (taken != nullptr) {
                run_job(lock, *taken, index);
            } else if (!batch.finished()) {  // skipping the jobs above a failure may finish it
                changed_.wait(lock);
            }
        }
        // Still listed when its last jobs were skipped rather than handed out.
        std::erase(open_, &batch);
    }

  private:
    JobPool() = default;

    void start_workers() {
        std::call_once(started_, [this] {
            for (unsigned i = 1; i < job_threads(); ++i) {
                try {
                    std::thread([this] { work(); }).detach();
                } catch (const std::system_error&) {
                    // No thread to spare: the callers do the work themselves.
                    break;
                }
            }
        });
    }

    [[noreturn]] void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::size_t index = NONE;
            if (Batch* taken = take_any_job(index)) {
                run_job(lock, *taken, index);
            } else {
                changed_.wait(lock);
            }
        }
    }

    // Hands out the next job of `batch` that is to run; a job above a failed index is skipped.
    bool take_job(Batch& batch, std::size_t& index) {
        while (!batch.handed_out()) {
            const std::size_t candidate = batch.order[batch.next++];
            if (candidate < batch.failed_index) {
                index = candidate;
                ++batch.running;
                return true;
            }
        }
        return false;
    }

    Batch* take_any_job(std::size_t& index) {
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (take_job(*open_[i], index)) {
                return open_[i];
            }
        }
        return nullptr;
    }

    // Runs one job with the lock released; records its failure, if any, as the batch's when no
    // lower index failed before it.
    void run_job(std::unique_lock<std::mutex>& lock, Batch& batch, std::size_t index) {
        if (batch.handed_out()) {
            std::erase(open_, &batch);
        }
        lock.unlock();
        std::exception_ptr failure;
        try {
            throw_if_stopped(batch.stop);
            batch.job(index);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && index < batch.failed_index) {
            batch.failed_index = index;
            batch.failure = failure;
        }
        --batch.running;
        changed_.notify_all();
    }

    std::once_flag started_;
    std::mutex mutex_;
    // A batch was opened or a job ended. Waiting are the idle workers and the callers whose
    // batches still have jobs running elsewhere: both take any job that comes free.
    std::condition_variable changed_;
    std::vector<Batch*> open_;  // batches with jobs not yet handed out, oldest first
};

}  // namespace

void run_jobs(const std::vector<std::size_t>& order, const std::function<void(std::size_t)>& job,
              const std::stop_token& stop) {
    if (order.empty()) {
        return;
    }
    Batch batch{order, job, stop, 0, 0, NONE, nullptr};
    JobPool::instance().run(batch);
    if (batch.failure) {
        std::rethrow_exception(batch.failure);
    }
    // A stop requested while the jobs ran ends the call as stopped, even when every job had
    // started before it.
    throw_if_stopped(stop);
}

}  // namespace brimvane::detail
