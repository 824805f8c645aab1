#include "memory_budget.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace brimvane::detail {

namespace fs = std::filesystem;

namespace {

// Beyond this many CPUs the affinity mask is not asked for in larger sets.
constexpr std::size_t MAX_AFFINITY_CPUS = std::size_t{1} << 16;

std::uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
               : std::uint64_t{4} << 30;
}

// Calls `read` with each of `file_name` in the process's control group and in the groups above it
// (cgroup v2), innermost first.
template <typename Read>
void read_control_group_files(const char* file_name, Read read) {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        if (!line.starts_with("0::/")) {
            continue;
        }
        const fs::path root = "/sys/fs/cgroup";
        for (fs::path group = root / line.substr(4); group.string().size() >= root.string().size();
             group = group.parent_path()) {
            std::ifstream file(group / file_name);
            if (file) {
                read(file);
            }
            if (group == group.parent_path()) {
                break;
            }
        }
    }
}

// The smallest memory.max of the process's control group and the groups above it; no limit reads
// as the largest number.
std::uint64_t control_group_limit() {
    std::uint64_t limit = UINT64_MAX;
    read_control_group_files("memory.max", [&limit](std::istream& file) {
        std::uint64_t value = 0;
        if (file >> value) {
            limit = std::min(limit, value);
        }
    });
    return limit;
}

// The CPUs the process may run on at once: its affinity mask, which taskset and container runtimes
// narrow, where the machine has more.
unsigned affinity_cpus() {
    for (std::size_t cpus = CPU_SETSIZE;; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            return 1;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int result = sched_getaffinity(0, size, set);
        const int count = CPU_COUNT_S(size, set);
        CPU_FREE(set);
        if (result == 0) {
            return static_cast<unsigned>(std::max(1, count));
        }
        if (errno != EINVAL || cpus > MAX_AFFINITY_CPUS) {
            return std::max(1U, std::thread::hardware_concurrency());
        }
    }
}

}  // namespace

std::optional<unsigned> control_group_cpu_quota() {
    std::optional<unsigned> cpus;
    read_control_group_files("cpu.max", [&cpus](std::istream& file) {
        std::string quota;
        std::uint64_t period = 0;
        if (!(file >> quota >> period) || quota == "max" || period == 0) {
            return;
        }
        std::uint64_t microseconds = 0;
        const auto [end, error] =
            std::from_chars(quota.data(), quota.data() + quota.size(), microseconds);
        if (error != std::errc{} || end != quota.data() + quota.size()) {
            return;
        }
        const auto whole = static_cast<unsigned>(std::clamp<std::uint64_t>(
            (microseconds + period - 1) / period, 1, std::numeric_limits<unsigned>::max()));
        cpus = std::min(cpus.value_or(whole), whole);
    });
    return cpus;
}

unsigned usable_cpus() {
    const unsigned affinity = affinity_cpus();
    return std::min(affinity, control_group_cpu_quota().value_or(affinity));
}

namespace {

std::uint64_t resource_limit(int resource) {
    struct rlimit limit {};
    return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
               ? static_cast<std::uint64_t>(limit.rlim_cur)
               : UINT64_MAX;
}

// What the process may really use: physical memory, or less where its address-space or data
// limit, or its control group, says so.
std::uint64_t usable_memory() {
    return std::min({physical_memory(), resource_limit(RLIMIT_AS), resource_limit(RLIMIT_DATA),
                     control_group_limit()});
}

}  // namespace

std::uint64_t pixel_budget() {
    // A quarter of the usable memory, at 4 bytes per pixel held plus float working copies: about
    // 16 bytes per pixel in all.
    static const std::uint64_t BUDGET = usable_memory() / 16;
    return BUDGET;
}

bool fits_pixel_budget(std::uint64_t pixels) {
    return pixels <= pixel_budget();
}

}  // namespace brimvane::detail
