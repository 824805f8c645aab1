#pragma once
// The picture types that every stage and both front ends share.

#include <cstdint>
#include <vector>

namespace brimvane {

// An 8-bit RGBA raster with straight (not premultiplied) alpha, rows top to bottom, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// A picture as its file delivers it: `image` covers the rectangle at (`left`, `top`) of a picture
// `width` x `height` pixels, transparent around it. Most files deliver their whole picture; a GIF
// whose first frame is smaller than its screen, or a run-length BMP that skips pixels, deliver
// less, and cost only what they deliver.
struct PlacedImage {
    Image image;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};

}  // namespace brimvane
