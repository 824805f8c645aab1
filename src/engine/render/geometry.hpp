#pragma once
// Square renderings of a decoded source: "contain" over a background colour, "cover" from the
// centred square, "stretch" to the square; every one through the Lanczos resampler.

#include <string_view>

#include "brimvane/converter.hpp"
#include "engine/decode/decode.hpp"

namespace brimvane::detail {

// prepare_square for a decoded source.
Image prepare_square_of(const Source& source, int size, FitMode fit, std::string_view background);

// `image` resampled to exactly `width` x `height` with the Lanczos kernel, alpha-aware.
Image scale_image(const Image& image, int width, int height);

}  // namespace brimvane::detail
