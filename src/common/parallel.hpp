#pragma once
// Runs the independent jobs of one image (rendering and encoding each size) on the machine's cores,
// and carries the stop of a run to every stage that works for it.

#include <cstddef>
#include <functional>
#include <stop_token>
#include <vector>

namespace brimvane::detail {

// Calls `job(i)` for every index of `order`, picking them up in that order on the calling thread
// and on helper threads; the helpers of all calls at once, nested ones included, number at most
// one fewer than the machine's cores. Returns when every job
// has ended. When jobs fail, the error of the lowest failing index is rethrown, exactly as if
// the jobs had run one after another in index order: a job whose index lies above a failed one
// may be skipped, a job below it never is.
void run_jobs(const std::vector<std::size_t>& order, const std::function<void(std::size_t)>& job);

// While it lives, the calling thread works for a run with this stop: run_jobs hands the stop on
// to its helper threads and checks it before each job, and long loops check it as they go.
class StopScope {
  public:
    explicit StopScope(std::stop_token stop);
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;
    ~StopScope();

  private:
    std::stop_token previous_;
};

// Throws Cancelled when the stop of the calling thread's run has been requested.
void throw_if_stopped();

// Throws Cancelled when `stop` has been requested.
void throw_if_stopped(const std::stop_token& stop);

// The stop of the calling thread's run, for work that checks it on another thread or inside a
// library's callbacks.
std::stop_token current_stop_token();

// How many threads run_jobs uses at most.
unsigned job_threads();

}  // namespace brimvane::detail
