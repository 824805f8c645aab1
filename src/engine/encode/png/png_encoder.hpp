#pragma once
// Our PNG encoder: 8-bit RGBA, deterministic, size-optimised (per-row filter choice over
// libdeflate).

#include <stop_token>
#include <string>

#include "brimvane/image.hpp"

namespace brimvane {

// The complete PNG file for `image` (8-bit RGBA, colour type 6, no interlace). Every pixel is kept
// exactly, including the colour of fully transparent pixels. Throws InvalidValue for an image whose
// size is not positive or whose pixel buffer does not match its size, and Cancelled between
// pieces once `stop` is requested.
std::string encode_png(const Image& image, const std::stop_token& stop = {});

// Whether encode_png compresses an image `width` pixels wide in one piece, on one thread, rather
// than in pieces that share the cores. Such images are compressed hardest: a caller with other
// work to run beside them starts them first.
bool png_in_one_piece(int width);

}  // namespace brimvane
