#pragma once
// The renderings of one source: every distinct size rendered and encoded once, as jobs on the
// machine's cores, and the icon file made from them.

#include <exception>
#include <stop_token>
#include <string>
#include <vector>

#include "brimvane/errors.hpp"
#include "brimvane/image.hpp"
#include "brimvane/kit_settings.hpp"

namespace brimvane::detail {

// One entry of the rendering set: a square rendering and, once encoded, its PNG bytes.
struct Rendering {
    int size = 0;
    Image image;
    std::string png;
};

// One entry per distinct size, in the order of first occurrence in `sizes`.
using RenderingSet = std::vector<Rendering>;

// The icon file of one image, or the error that making it raised (kept for the ICO step).
struct IconFile {
    std::string bytes;
    std::exception_ptr error;
};

// Renders every distinct size of `options.sizes` from `source`; when `encode` is set, fills in the
// PNG bytes of each, and when `icon` is given, makes the icon file from the largest size of 256
// or less. The sizes are worked on concurrently; rendering errors come out as if the sizes had
// been rendered one after another in set order. A bad background throws InvalidValue before any
// size is rendered. A requested `stop` throws Cancelled before the next size, rendering row band
// or encoded piece.
RenderingSet render_set(const PlacedImage& source, const ConversionOptions& options, bool encode,
                        IconFile* icon, const std::stop_token& stop);

}  // namespace brimvane::detail
