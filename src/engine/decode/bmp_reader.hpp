#pragma once
// A strict reader of device-independent bitmaps: BMP files and the bitmap entries of icon files.
// 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, run-length (RLE4, RLE8) and bit-field
// layouts; rows stored bottom-up or top-down. Every byte a picture needs must be present and every
// run must stay inside its row: data that ends early is refused, never filled in with a colour.
// Failures are UnreadableImage or OversizedImage (decode.hpp).

#include <cstdint>
#include <string_view>

#include "brimvane/image.hpp"

namespace brimvane::detail {

// A whole BMP file (starting with "BM") to RGBA, holding only the rectangle of pixels its data
// wrote, at its place in the picture. Only run-length data leaves pixels unwritten; the rectangle
// of any other file is the whole picture. Run-length data whose written rectangle is far larger
// than the data could fill is refused.
PlacedImage read_bmp(std::string_view file);

// The largest written rectangle, in pixels, that run-length data of `stream_bytes` bytes may reach.
std::uint64_t run_length_reach(std::uint64_t stream_bytes);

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
