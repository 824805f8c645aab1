#include "turn.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace brimvane::detail {

namespace {

// Where the stored pixel (x, y) shows: shown x = ax * x + bx * y + cx, shown y = ay * x + by * y
// + cy, for a stored picture of width w and height h.
struct Mapping {
    int ax, bx, cx, ay, by, cy;
};

Mapping mapping(int orientation, int w, int h) {
    switch (orientation) {
        case 2:  // mirrored left to right
            return {-1, 0, w - 1, 0, 1, 0};
        case 3:  // turned half way
            return {-1, 0, w - 1, 0, -1, h - 1};
        case 4:  // mirrored top to bottom
            return {1, 0, 0, 0, -1, h - 1};
        case 5:  // rows and columns exchanged
            return {0, 1, 0, 1, 0, 0};
        case 6:  // turned a quarter clockwise
            return {0, -1, h - 1, 1, 0, 0};
        case 7:  // exchanged and turned half way
            return {0, -1, h - 1, -1, 0, w - 1};
        case 8:  // turned a quarter anticlockwise
            return {0, 1, 0, -1, 0, w - 1};
        default:
            return {1, 0, 0, 0, 1, 0};
    }
}

// The orientation that undoes `orientation`: each is its own inverse but the two quarter turns.
int inverse(int orientation) {
    return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}

}  // namespace

bool swaps_sides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

Rect stored_area(int orientation, int stored_width, int stored_height, const Rect& shown) {
    const int shown_width = swaps_sides(orientation) ? stored_height : stored_width;
    const int shown_height = swaps_sides(orientation) ? stored_width : stored_height;
    const Mapping back = mapping(inverse(orientation), shown_width, shown_height);
    const auto x_of = [&back](int x, int y) { return back.ax * x + back.bx * y + back.cx; };
    const auto y_of = [&back](int x, int y) { return back.ay * x + back.by * y + back.cy; };
    const int right = shown.left + shown.width - 1;
    const int bottom = shown.top + shown.height - 1;
    const int x0 = x_of(shown.left, shown.top);
    const int x1 = x_of(right, bottom);
    const int y0 = y_of(shown.left, shown.top);
    const int y1 = y_of(right, bottom);
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1};
}

Image turned(const Image& stored, int orientation, const std::stop_token& stop) {
    const int w = stored.width;
    const int h = stored.height;
    Image shown;
    shown.width = swaps_sides(orientation) ? h : w;
    shown.height = swaps_sides(orientation) ? w : h;
    shown.pixels.resize(stored.pixels.size());
    const Mapping to = mapping(orientation, w, h);
    // Square blocks keep both the rows read and the rows written in the cache whichever way the
    // picture turns.
    constexpr int BLOCK = 64;
    const auto shown_width = static_cast<std::size_t>(shown.width);
    for (int top = 0; top < h; top += BLOCK) {
        throw_if_stopped(stop);
        const int bottom = std::min(h, top + BLOCK);
        for (int left = 0; left < w; left += BLOCK) {
            const int right = std::min(w, left + BLOCK);
            for (int y = top; y < bottom; ++y) {
                const std::uint8_t* row = stored.pixels.data() + static_cast<std::size_t>(y) *
                                                                     static_cast<std::size_t>(w) *
                                                                     4;
                for (int x = left; x < right; ++x) {
                    // Within the picture, so within int.
                    const int shown_x = to.ax * x + to.bx * y + to.cx;
                    const int shown_y = to.ay * x + to.by * y + to.cy;
                    const std::size_t at = static_cast<std::size_t>(shown_y) * shown_width +
                                           static_cast<std::size_t>(shown_x);
                    std::memcpy(shown.pixels.data() + at * 4, row + static_cast<std::size_t>(x) * 4,
                                4);
                }
            }
        }
    }
    return shown;
}

}  // namespace brimvane::detail
