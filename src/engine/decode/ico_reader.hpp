#pragma once
// The directory of an icon file, read once: every entry must lie inside the file and start with a
// readable PNG or bitmap header; the largest entry is chosen and only it is decoded later.
// Failures are UnreadableImage (decode.hpp).

#include <cstdint>
#include <string_view>

namespace brimvane::detail {

struct IconEntry {
    std::string_view data;  // the entry's bytes, a view into the file
    bool png = false;       // a PNG stream; otherwise a bitmap for read_icon_bitmap
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The entry with the most pixels (then the most bits per pixel, then the first listed), with the
// size its own header gives; the directory's one-byte sizes cannot tell 256 from larger.
IconEntry largest_icon_entry(std::string_view file);

}  // namespace brimvane::detail
