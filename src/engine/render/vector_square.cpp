// The fit modes for a drawn document: where the document's viewport lands on the square.

#include "vector_square.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/fit_geometry.hpp"

namespace brimvane::detail {

namespace {

// The longest side of a cairo image surface.
constexpr int MAX_DRAWN_SIDE = 32767;

}  // namespace

// Each mode reduces to a placement in canvas pixels, held in doubles, plus a starting canvas; the
// document is then drawn once at final size, so no intermediate bitmap is rescaled.
Image draw_vector_square(const VectorDocument& document, int size, FitMode fit,
                         const Rgba& background, const std::stop_token& stop) {
    // Tested before a canvas is made; 32767 itself still passes.
    if (size > MAX_DRAWN_SIDE) {
        throw InvalidValue(
            fmt::format("Size {} is too large to draw from the vector: at most {} pixels.", size,
                        MAX_DRAWN_SIDE));
    }
    const double width = document.width();
    const double height = document.height();
    const double side = size;
    const Placement square{0, 0, side, side};
    switch (fit) {
        case FitMode::stretch: {
            // Transparent black, so `background` plays no part here or in cover.
            Image canvas = filled_square(size, {0, 0, 0, 0});
            document.draw(canvas, square, square, stop);
            return canvas;
        }
        case FitMode::cover: {
            const double shorter = std::min(width, height);
            const double scale = side / shorter;
            // The overhang is split evenly: 200x100 at size 50 gives scale 0.5 and a 100x50
            // placement starting at x = -25, y = 0.
            const Placement filled{-(width - shorter) / 2 * scale, -(height - shorter) / 2 * scale,
                                   width * scale, height * scale};
            Image canvas = filled_square(size, {0, 0, 0, 0});
            document.draw(canvas, filled, square, stop);
            return canvas;
        }
        // Leaves the switch for the shared tail below, which any value without a case would also
        // reach.
        case FitMode::contain:
            break;
    }
    const Rect shown = contained_in_square(width, height, size);
    // Whole-pixel edges carried over unchanged, so the drawing fills exactly the rounded
    // rectangle.
    const Placement placed{static_cast<double>(shown.left), static_cast<double>(shown.top),
                           static_cast<double>(shown.width), static_cast<double>(shown.height)};
    Image canvas = filled_square(size, background);
    document.draw(canvas, placed, placed, stop);
    return canvas;
}

}  // namespace brimvane::detail
