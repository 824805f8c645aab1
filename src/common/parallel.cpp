#include "parallel.hpp"

#include "brimvane/errors.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace brimvane::detail {

unsigned job_threads() {
    static const unsigned THREADS = std::max(1U, std::thread::hardware_concurrency());
    return THREADS;
}

namespace {

// Helper threads alive across all run_jobs calls. Jobs may start jobs of their own (an image's
// pieces inside one of its sizes, the next source of a batch beside the current one); the helpers
// of all of them together stay within the cores, so nesting never multiplies the threads, nor the
// memory each working thread holds.
std::atomic<unsigned> live_helpers{0};

// Reserves up to `wanted` helper threads within the machine's budget; returns how many it got.
std::size_t reserve_helpers(std::size_t wanted) {
    const unsigned budget = job_threads() - 1;
    std::size_t reserved = 0;
    unsigned live = live_helpers.load();
    while (reserved < wanted && live < budget) {
        if (live_helpers.compare_exchange_weak(live, live + 1)) {
            ++reserved;
            ++live;
        }
    }
    return reserved;
}

}  // namespace

void run_jobs(const std::vector<std::size_t>& order, const std::function<void(std::size_t)>& job,
              const std::stop_token& stop) {
    if (order.empty()) {
        return;
    }
    constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::size_t failed_index = NONE;
    std::exception_ptr failure;

    const auto failed_below = [&](std::size_t index) {
        const std::lock_guard lock(failure_mutex);
        return failed_index < index;
    };
    const auto work = [&] {
        for (std::size_t at = next++; at < order.size(); at = next++) {
            const std::size_t index = order[at];
            if (failed_below(index)) {
                continue;
            }
            try {
                throw_if_stopped(stop);
                job(index);
            } catch (...) {
                const std::lock_guard lock(failure_mutex);
                if (index < failed_index) {
                    failed_index = index;
                    failure = std::current_exception();
                }
            }
        }
    };

    const std::size_t helpers = reserve_helpers(order.size() - 1);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    try {
        for (std::size_t i = 0; i < helpers; ++i) {
            threads.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // No thread to spare: the calling thread does the rest of the work.
    }
    live_helpers -= static_cast<unsigned>(helpers - threads.size());
    work();
    for (std::thread& thread : threads) {
        thread.join();
        --live_helpers;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace brimvane::detail
