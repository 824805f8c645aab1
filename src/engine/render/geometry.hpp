#pragma once
// Square renderings of a decoded source: "contain" over a background colour, "cover" from the
// centred square, "stretch" to the square; every one through the Lanczos resampler.

#include <stop_token>

#include "brimvane/choices.hpp"
#include "brimvane/image.hpp"
#include "engine/render/background.hpp"

namespace brimvane::detail {

// prepare_square for a decoded source and a parsed background. A requested `stop` throws
// Cancelled between bands of rows.
Image prepare_square_of(const PlacedImage& source, int size, FitMode fit, const Rgba& background,
                        const std::stop_token& stop);

// `image` resampled to exactly `width` x `height` with the Lanczos kernel, alpha-aware.
Image scale_image(const Image& image, int width, int height, const std::stop_token& stop = {});

}  // namespace brimvane::detail
