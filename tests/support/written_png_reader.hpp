#pragma once
// Reads PNG files back for tests and fuzzing.

#include <string_view>

#include "brimvane/converter.hpp"

namespace brimvane::test {

// Reads a PNG of the kind encode_png writes (8-bit RGBA, no interlace, filter types 0 to 4, one or
// more IDAT chunks). Chunk checksums are verified. Throws Error for anything else or malformed
// data.
Image decode_png(std::string_view bytes);

}  // namespace brimvane::test
