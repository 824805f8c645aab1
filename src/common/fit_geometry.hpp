#pragma once
// The geometry of the fit modes, in one place: which part of a picture a rendering reads and where
// it lands on the square. Decoding asks it to keep only what the renderings will read, rendering
// to draw.

#include "brimvane/choices.hpp"

namespace brimvane::detail {

// A rectangle of pixels.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The square that "cover" reads from a picture of width x height: centred, an odd spare pixel
// left on the right or the bottom.
Rect centred_square(int width, int height);

// Where "contain" draws a picture of width x height on a square of `size`: its longer side
// `size`, the other rounded to nearest (at least one pixel), centred with an odd spare pixel on
// the right or the bottom.
Rect contained_in_square(int width, int height, int size);
// The same for a picture whose sides need not be whole pixels (a vector document's own size).
Rect contained_in_square(double width, double height, int size);

// The side of a width x height picture that decides its scale in the `fit` mode: the longer one
// for "contain", the shorter one for "cover" and "stretch".
int scale_deciding_side(FitMode fit, int width, int height);

}  // namespace brimvane::detail
