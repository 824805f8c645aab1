#pragma once
// The ICO container: entries of 256 pixels as PNG, smaller ones as 32-bit BMP with the AND mask,
// entry data contiguous in directory order.

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brimvane/image.hpp"

namespace brimvane {

// The complete ICO file holding `entries` (square RGBA images of 1 to 256 pixels) in that order.
// Throws InvalidValue for an entry that is not square or not within 1..256.
// `png_256`, when given, is encode_png of the 256-pixel entry, which the caller often has already.
// A requested `stop` throws Cancelled while the 256-pixel entry is encoded.
std::string encode_ico(const std::vector<Image>& entries, std::string_view png_256 = {},
                       const std::stop_token& stop = {});

}  // namespace brimvane

namespace brimvane::detail {

// The entries of `sizes` that go into an icon file (256 or less), in order, repeats kept.
std::vector<int> ico_sizes(const std::vector<int>& sizes);

}  // namespace brimvane::detail
