#pragma once
// Pictures stored turned or mirrored (an Exif or TIFF orientation of 2 to 8) are turned once
// decoded to 8-bit RGBA, at four bytes a pixel, never in the file's own pixel format, which may
// take ten times as many. The area of a stored picture that shows as a given displayed area is
// worked out here too.

#include <stop_token>

#include "brimvane/errors.hpp"
#include "brimvane/image.hpp"
#include "common/fit_geometry.hpp"

namespace brimvane::detail {

// Whether an orientation shows the stored picture's columns as rows (5 to 8).
bool swaps_sides(int orientation);

// The area of a stored `stored_width` x `stored_height` picture that shows as `shown`, an area
// in the displayed picture's coordinates. Orientations outside 1 to 8 show the picture as stored.
Rect stored_area(int orientation, int stored_width, int stored_height, const Rect& shown);

// `stored` as displayed for `orientation`; a requested `stop` ends it between bands of rows.
Image turned(const Image& stored, int orientation, const std::stop_token& stop);

}  // namespace brimvane::detail
