#pragma once
// Reads PNG files back for tests and fuzzing, through libpng: code that shares nothing with our
// encoder, so a fault in how we filter, compress or frame the data cannot pass unseen.

#include <string_view>

#include "brimvane/image.hpp"

namespace brimvane::test {

// Reads a PNG of the kind encode_png writes (8-bit RGBA, no interlace). Strict: a checksum that
// does not match (any chunk's CRC, the Adler-32 of the image data), data cut short, too much or
// too little image data and anything libpng would only warn about are refused. Throws Error for
// anything else or malformed data.
Image decode_png(std::string_view bytes);

}  // namespace brimvane::test
