#pragma once
// Separable Lanczos3 resampling of 8-bit straight-alpha RGBA pixels, worked over premultiplied
// alpha in float, and source-over placement of the result onto a canvas. No image library here:
// plain loops that the compiler vectorises. Every function is safe to call from several threads.

#include <cstddef>
#include <cstdint>

#include "background.hpp"
#include "brimvane/converter.hpp"

namespace brimvane::detail {

// A read-only window onto 8-bit straight RGBA pixels: `width` x `height` pixels whose rows start
// `stride` bytes apart.
struct PixelView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// The whole of `image`.
PixelView view_of(const Image& image);
// The `width` x `height` part of `image` whose top left pixel is (left, top); it must lie inside.
PixelView view_of(const Image& image, int left, int top, int width, int height);

// `source` resampled to exactly `width` x `height`. A source of that size comes back unchanged.
// A requested `stop` throws Cancelled between bands of output rows.
Image resample(const PixelView& source, int width, int height, const std::stop_token& stop = {});

// `source` resampled to `width` x `height` and drawn over `canvas` with its top left pixel at
// (left, top), the rectangle lying inside the canvas. The canvas must be filled with `background`:
// where that colour is not fully transparent, the picture is composited over it (source-over);
// otherwise the picture's pixels simply replace the canvas's.
void resample_onto(const PixelView& source, int width, int height, Image& canvas, int left, int top,
                   const Rgba& background, const std::stop_token& stop = {});

}  // namespace brimvane::detail
