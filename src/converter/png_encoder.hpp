#pragma once
// Our PNG encoder: 8-bit RGBA, deterministic, size-optimised (per-row filter choice over libdeflate).

#include <string>

#include "converter.hpp"

namespace brimvane {

// The complete PNG file for `image` (8-bit RGBA, colour type 6, no interlace).
std::string encode_png(const Image& image);

}  // namespace brimvane
