#pragma once
// Pictures stored turned or mirrored (an Exif or TIFF orientation of 2 to 8) are turned once
// decoded to 8-bit RGBA, at four bytes a pixel, never in the file's own pixel format, which may
// take ten times as many. The areas of a picture that a rendering reads are worked out here too,
// in displayed coordinates and as stored.

#include <algorithm>
#include <stop_token>

#include "brimvane/errors.hpp"
#include "brimvane/image.hpp"

namespace brimvane::detail {

// A rectangle of pixels.
struct Area {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The square that "cover" crops from a picture of width x height: centred, an odd spare pixel
// left on the right or the bottom.
struct CentredSquare {
    int left;
    int top;
    int side;
};

inline CentredSquare centred_square_of(int width, int height) {
    const int side = std::min(width, height);
    return {(width - side) / 2, (height - side) / 2, side};
}

// Whether an orientation shows the stored picture's columns as rows (5 to 8).
bool swaps_sides(int orientation);

// The area of a stored `stored_width` x `stored_height` picture that shows as `shown`, an area
// in the displayed picture's coordinates. Orientations outside 1 to 8 show the picture as stored.
Area stored_area(int orientation, int stored_width, int stored_height, const Area& shown);

// `stored` as displayed for `orientation`; a requested `stop` ends it between bands of rows.
Image turned(const Image& stored, int orientation, const std::stop_token& stop);

}  // namespace brimvane::detail
