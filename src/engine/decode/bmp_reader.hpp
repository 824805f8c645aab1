#pragma once
// A strict reader of device-independent bitmaps: BMP files and the bitmap entries of icon files.
// 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, run-length (RLE4, RLE8) and bit-field
// layouts; rows stored bottom-up or top-down. Every byte a picture needs must be present and every
// run must stay inside its row: data that ends early is refused, never filled in with a colour.
// Failures are UnreadableImage or OversizedImage (decode.hpp).

#include <cstdint>
#include <string_view>

#include "brimvane/converter.hpp"

namespace brimvane::detail {

// A whole BMP file (starting with "BM") to RGBA.
Image read_bmp(std::string_view file);

// The bitmap of one icon entry (a header of twice the picture's height, the colour rows, then the
// 1-bit transparency mask) to RGBA.
Image read_icon_bitmap(std::string_view entry);

// What an icon bitmap's header says, read without decoding.
struct BitmapShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;  // bits per pixel
};
BitmapShape icon_bitmap_shape(std::string_view entry);

}  // namespace brimvane::detail
