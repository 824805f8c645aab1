#pragma once
// How much raster the program agrees to hold, from what the process may really use.

#include <cstdint>

namespace brimvane::detail {

// The one rule for how much raster the engine agrees to hold: `pixels` RGBA pixels must fit in a
// share of the memory the process may use (resampling needs several bytes per pixel on top).
bool fits_pixel_budget(std::uint64_t pixels);

// The most RGBA pixels that fit the budget.
std::uint64_t pixel_budget();

}  // namespace brimvane::detail
