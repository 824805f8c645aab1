#pragma once
// The image library fills the rest of a GIF frame whose compressed data ends early with
// transparency and reports success. This check walks the file up to its first frame and counts
// the pixels that frame's data yields. It also tells where that frame lies on the logical screen,
// which the library paints black around the frame, or leaves out when larger than 2048 pixels.
// Failures are UnreadableImage (decode.hpp).

#include <cstdint>
#include <string_view>

namespace brimvane::detail {

// The logical screen of a GIF and the rectangle its first frame covers on it.
struct GifFirstFrame {
    std::uint32_t screen_width = 0;
    std::uint32_t screen_height = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads the screen and the first frame's rectangle of the GIF `file`, not the frame's data.
GifFirstFrame gif_first_frame(std::string_view file);

// Throws unless the first frame of the GIF `file` decodes to all of its pixels.
void check_gif_first_frame(std::string_view file);

}  // namespace brimvane::detail
