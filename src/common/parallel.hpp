#pragma once
// Runs the independent jobs of one image (rendering and encoding each size) on the machine's cores,
// starting none once the run's stop is requested.

#include <cstddef>
#include <functional>
#include <stop_token>
#include <vector>

namespace brimvane::detail {

// Calls `job(i)` for every index of `order`, picking them up in that order on the calling thread
// and on the process's helper threads, one fewer than the machine's cores and shared by all calls
// at once, nested ones included. While its own last jobs run elsewhere, the calling thread picks
// up other calls' jobs. Returns when every job has ended. When jobs fail, the error of the lowest
// failing index is rethrown, exactly as if the jobs had run one after another in index order: a job
// whose index lies above a failed one may be skipped, a job below it never is. Once `stop` is
// requested no job starts: the jobs not begun fail with Cancelled.
void run_jobs(const std::vector<std::size_t>& order, const std::function<void(std::size_t)>& job,
              const std::stop_token& stop);

// How many threads run_jobs uses at most.
unsigned job_threads();

}  // namespace brimvane::detail
