#pragma once
// Runs the independent jobs of one image (rendering and encoding each size) on the CPUs the process
// may use, starting none once the run's stop is requested.

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace brimvane::detail {

// Calls `job(i)` for every index of `order`, picking them up in that order on the calling thread
// and on the process's helper threads, one fewer than job_threads() and shared by all calls
// at once, nested ones included. While its own last jobs run elsewhere, the calling thread picks
// up other calls' jobs. Returns when every job has ended. When jobs fail, the error of the lowest
// failing index is rethrown, exactly as if the jobs had run one after another in index order: a job
// whose index lies above a failed one may be skipped, a job below it never is. Once `stop` is
// requested no job starts: the jobs not begun fail with Cancelled.
void run_jobs(const std::vector<std::size_t>& order, const std::function<void(std::size_t)>& job,
              const std::stop_token& stop);

// The environment variable that sets how many threads run_jobs uses, in place of the CPUs the
// process may use; a positive whole number (at most MAX_JOB_THREADS), anything else is ignored.
inline constexpr const char* THREADS_VARIABLE = "BRIMVANE_THREADS";
inline constexpr unsigned MAX_JOB_THREADS = 256;

// How many threads run_jobs uses at most: THREADS_VARIABLE's number, or else the CPUs the process
// may use (its affinity mask and its control group's CPU quota). Decided once per process.
unsigned job_threads();

// THREADS_VARIABLE's value read as a thread count, or nothing when it does not give one.
std::optional<unsigned> threads_override(const char* text);

}  // namespace brimvane::detail
