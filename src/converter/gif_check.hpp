#pragma once
// The image library fills the rest of a GIF frame whose compressed data ends early with
// transparency and reports success. This check walks the file up to its first frame and counts
// the pixels that frame's data yields. Failures are UnreadableImage (internal.hpp).

#include <string_view>

namespace brimvane::detail {

// Throws unless the first frame of the GIF `file` decodes to all of its pixels.
void check_gif_first_frame(std::string_view file);

}  // namespace brimvane::detail
