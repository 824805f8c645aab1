#pragma once
// The background colour a "contain" rendering is placed over.

#include <array>
#include <cstdint>
#include <string_view>

#include "brimvane/image.hpp"

namespace brimvane::detail {

// Red, green, blue, alpha.
using Rgba = std::array<std::uint8_t, 4>;

// "transparent" in any letter case, or #RRGGBB / #RRGGBBAA with any number of leading '#'.
// Throws InvalidValue otherwise.
Rgba parse_background(std::string_view value);

// A `size` x `size` canvas of one colour.
Image filled_square(int size, const Rgba& colour);

}  // namespace brimvane::detail
