#pragma once
// WebP stills decoded by libwebp straight into the engine's picture: the image library would hold
// a second whole copy of the picture while it hands the rows over, and reads the file in one step
// that a stop cannot interrupt.

#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "brimvane/choices.hpp"
#include "decode.hpp"

namespace brimvane::detail {

// The picture of the WebP `bytes` (its chunks checked beforehand), decoded by libwebp on its own
// threads, at full size and for "cover" only its centred square; or nothing when the file takes
// the image library's route: an animation, a colour profile or an orientation to apply, a reduced
// decode the renderings of `sizes` allow, or a picture claiming more memory up front than its file
// accounts for. Throws UnreadableImage for data libwebp refuses, Cancelled once `stop` is
// requested.
std::optional<Source> decode_webp_directly(std::string_view bytes, FitMode fit,
                                           const std::vector<int>& sizes,
                                           const std::stop_token& stop);

}  // namespace brimvane::detail
