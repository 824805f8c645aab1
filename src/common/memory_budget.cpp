#include "memory_budget.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace brimvane::detail {

namespace fs = std::filesystem;

namespace {

std::uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
               : std::uint64_t{4} << 30;
}

// The smallest memory.max of the process's control group and the groups above it (cgroup v2);
// no limit reads as the largest number.
std::uint64_t control_group_limit() {
    std::uint64_t limit = UINT64_MAX;
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        if (!line.starts_with("0::/")) {
            continue;
        }
        fs::path group = fs::path("/sys/fs/cgroup") / line.substr(4);
        for (; group.string().size() >= std::string_view("/sys/fs/cgroup").size();
             group = group.parent_path()) {
            std::ifstream file(group / "memory.max");
            std::uint64_t value = 0;
            if (file >> value) {
                limit = std::min(limit, value);
            }
            if (group == group.parent_path()) {
                break;
            }
        }
    }
    return limit;
}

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
