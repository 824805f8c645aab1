#pragma once
// Separable Lanczos3 resampling of 8-bit straight-alpha RGBA pixels, worked over premultiplied
// alpha in float, and source-over placement of the result onto a canvas. No image library here:
// plain loops that the compiler vectorises. Every function is safe to call from several threads.

#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "background.hpp"
#include "brimvane/errors.hpp"
#include "brimvane/image.hpp"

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

// A placed picture (PlacedImage) as the resampler reads it, borrowing its pixels: a picture of
// `width` x `height` pixels of which only the rectangle `pixels`, whose top left pixel lies at
// (left, top), is stored; every pixel outside it is transparent. A file that places a small frame
// on a large screen costs the frame's pixels, not the screen's.
struct PlacedView {
    PixelView pixels;
    int left = 0, top = 0;      // where the stored rectangle lies
    int width = 0, height = 0;  // the picture's size
};

// `view` as a picture of its own size, all of it stored.
PlacedView whole(const PixelView& view);
// The `width` x `height` part of `view` whose top left pixel is (left, top); it must lie inside
// the picture, not necessarily inside the stored rectangle.
PlacedView part_of(const PlacedView& view, int left, int top, int width, int height);

// `source` resampled to exactly `width` x `height`. A source of that size comes back unchanged.
// A sparse source gives the same pixels as the whole picture it stands for, transparent around
// its rectangle, at a cost that follows the rectangle and the result. A requested `stop` throws
// Cancelled between bands of output rows.
Image resample(const PixelView& source, int width, int height, const std::stop_token& stop = {});
Image resample(const PlacedView& source, int width, int height, const std::stop_token& stop = {});

// `source` resampled to `width` x `height` and drawn over `canvas` with its top left pixel at
// (left, top), the rectangle lying inside the canvas. The canvas must be filled with `background`:
// where that colour is not fully transparent, the picture is composited over it (source-over);
// otherwise the picture's pixels simply replace the canvas's.
void resample_onto(const PixelView& source, int width, int height, Image& canvas, int left, int top,
                   const Rgba& background, const std::stop_token& stop = {});
void resample_onto(const PlacedView& source, int width, int height, Image& canvas, int left,
                   int top, const Rgba& background, const std::stop_token& stop = {});

}  // namespace brimvane::detail
