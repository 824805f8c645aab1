#pragma once
// The picture types that every stage and both front ends share.

#include <cstdint>
#include <memory>
#include <vector>

namespace brimvane {

namespace detail {
class VectorDocument;  // a parsed SVG document, drawn by the render stage
}  // namespace detail

// An 8-bit RGBA raster with straight (not premultiplied) alpha, rows top to bottom, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// A picture as its file delivers it, the one shape of a decoded source: `image` covers the
// rectangle at (`left`, `top`) of a picture `width` x `height` pixels, transparent around it. Most
// files deliver their whole picture; a GIF whose first frame is smaller than its screen, or a
// run-length BMP that skips pixels, deliver less, and cost only what they deliver. Decoding for a
// "cover" rendering keeps only the centred square that it reads.
struct PlacedImage {
    Image image;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    // Set when `image` was decoded at a reduced scale, which only decoding for renderings does: it
    // then stands for the whole picture (for "cover" for its centred square), and `left` and
    // `top` are 0. The picture's own width and height still decide the renderings' geometry.
    bool reduced = false;
    // Set for a vector source (SVG): it holds no pixels, its document is drawn at each size, and
    // width x height is its intrinsic size in whole pixels.
    std::shared_ptr<const detail::VectorDocument> vector = nullptr;

    // Whether `image` holds only a part of the picture, pixel for pixel.
    bool sparse() const {
        return !reduced && !vector &&
               (left != 0 || top != 0 || image.width != width || image.height != height);
    }
};

}  // namespace brimvane
