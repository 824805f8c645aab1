#pragma once
// WebP stills and animations' first frames decoded by libwebp straight into the engine's picture:
// the image library would hold a second whole copy of the picture while it hands the rows over
// (of an animation, the whole canvas however small its first frame), and reads the file in one
// step that a stop cannot interrupt.

#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "brimvane/choices.hpp"
#include "decode.hpp"

namespace brimvane::detail {

// The picture of the WebP `bytes` (its chunks checked beforehand), decoded by libwebp on its own
// threads, at full size and for "cover" only its centred square; an animation's first frame alone,
// as a sparse source on its canvas unless it covers it. Nothing when the file takes the image
// library's route: a colour profile or an orientation to apply, a reduced decode the renderings of
// `sizes` allow (of an animation, only when every frame fills the canvas), a still claiming more
// memory up front than its file accounts for, or a container the library reads otherwise. Throws
// UnreadableImage for data libwebp refuses, Cancelled once `stop` is requested.
std::optional<PlacedImage> decode_webp_directly(std::string_view bytes, FitMode fit,
                                                const std::vector<int>& sizes,
                                                const std::stop_token& stop);

}  // namespace brimvane::detail
