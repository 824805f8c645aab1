/*
 * Integer arithmetic that places a picture on a square, by cropping or by scaling, with both
 * scaling overloads rounding halves up so whole and fractional sizes agree.
 */
#include "fit_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brimvane::detail {

Rect centred_square(int width, int height) {
    const int side = std::min(width, height);
    return {(width - side) / 2, (height - side) / 2, side, side};
}

Rect contained_in_square(int width, int height, int size) {
    const std::int64_t w = width;
    const std::int64_t h = height;
    const std::int64_t longer = std::max(w, h);
    // Rounded to nearest, at least one pixel.
    const auto scaled = [&](std::int64_t side) {
        // Adding half the divisor rounds to nearest: 300x100 on 16 gives (3200 + 300) / 600 = 5
        // for the height. The 64-bit sides keep the product from overflowing int.
        return static_cast<int>(
            std::max<std::int64_t>(1, (2 * side * size + longer) / (2 * longer)));
    };
    const int shown_width = scaled(w);
    const int shown_height = scaled(h);
    return {(size - shown_width) / 2, (size - shown_height) / 2, shown_width, shown_height};
}

Rect contained_in_square(double width, double height, int size) {
    const double longer = std::max(width, height);
    const auto scaled = [&](double side) {
        // A very thin side would round to 0, so it is raised to 1.
        return std::max(1, static_cast<int>(std::floor(side * size / longer + 0.5)));
    };
    const int shown_width = scaled(width);
    const int shown_height = scaled(height);
    return {(size - shown_width) / 2, (size - shown_height) / 2, shown_width, shown_height};
}

int scale_deciding_side(FitMode fit, int width, int height) {
    // The shorter side is shrunk least, so it sets how much detail must be kept.
    return fit == FitMode::contain ? std::max(width, height) : std::min(width, height);
}

}  // namespace brimvane::detail
