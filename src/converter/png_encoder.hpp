#pragma once
// Our PNG encoder: 8-bit RGBA, deterministic, size-optimised (per-row filter choice over
// libdeflate).

#include <string>
#include <string_view>

#include "converter.hpp"

namespace brimvane {

// The complete PNG file for `image` (8-bit RGBA, colour type 6, no interlace). Every pixel is kept
// exactly, including the colour of fully transparent pixels. Throws InvalidValue for an image whose
// size is not positive or whose pixel buffer does not match its size.
std::string encode_png(const Image& image);

// Reads a PNG of the kind encode_png writes (8-bit RGBA, no interlace, filter types 0 to 4, one or
// more IDAT chunks). Chunk checksums are verified. Throws Error for anything else or malformed
// data.
Image decode_png(std::string_view bytes);

}  // namespace brimvane
