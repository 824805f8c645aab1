#pragma once
// What the process may really use, memory and processors, from its limits and its control group:
// how much raster the program agrees to hold, and how many CPUs its threads can keep busy.

#include <cstdint>
#include <optional>

namespace brimvane::detail {

// The one rule for how much raster the engine agrees to hold: `pixels` RGBA pixels must fit in a
// share of the memory the process may use (resampling needs several bytes per pixel on top).
bool fits_pixel_budget(std::uint64_t pixels);

// The most RGBA pixels that fit the budget.
std::uint64_t pixel_budget();

// The CPUs the process may use at once: those of its affinity mask, fewer where its control
// group's CPU quota (cpu.max, here or in a group above) allows less, rounded up. At least 1.
unsigned usable_cpus();

// The control group's CPU quota in whole CPUs, rounded up (1.5 CPUs read as 2); nothing when no
// group sets one.
std::optional<unsigned> control_group_cpu_quota();

}  // namespace brimvane::detail
