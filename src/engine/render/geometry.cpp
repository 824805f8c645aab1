// The geometry of the three fit modes, and the checks every rendering passes first.

#include "geometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "background.hpp"
#include "common/memory_budget.hpp"
#include "engine/decode/turn.hpp"
#include "resample.hpp"
#include "vector_square.hpp"

namespace brimvane {

namespace detail {

namespace {

[[noreturn]] void malformed() {
    throw InvalidValue("The image to render is empty or malformed.");
}

bool holds_its_pixels(const Image& image) {
    return image.width >= 0 && image.height >= 0 &&
           image.pixels.size() ==
               static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

void check_image(const Image& image) {
    if (image.width <= 0 || image.height <= 0 || !holds_its_pixels(image)) {
        malformed();
    }
}

// The source as the resampler reads it. A sparse source's rectangle may be empty, but must lie in
// its picture.
SparseView sparse_view_of(const Source& source) {
    if (!source.sparse) {
        check_image(source.image);
        return whole(view_of(source.image));
    }
    const Image& stored = source.image;
    if (source.width <= 0 || source.height <= 0 || !holds_its_pixels(stored) || source.left < 0 ||
        source.top < 0 || stored.width > source.width - source.left ||
        stored.height > source.height - source.top) {
        malformed();
    }
    const PixelView pixels = stored.width > 0 && stored.height > 0 ? view_of(stored) : PixelView{};
    return {pixels, source.left, source.top, source.width, source.height};
}

void check_render_size(int size) {
    if (size <= 0) {
        throw InvalidValue(fmt::format("Size {} is not a positive whole number.", size));
    }
    const auto side = static_cast<std::uint64_t>(size);
    if (!fits_pixel_budget(side * side)) {
        throw InvalidValue(fmt::format("Size {} is too large to render.", size));
    }
}

// "contain": the whole source, longer side = size, centred on a canvas of the background colour;
// an odd spare pixel falls to the right or the bottom. The geometry follows the picture's full
// dimensions `full_width` x `full_height`, even when `source` was decoded smaller.
Image contain(const SparseView& source, int full_width, int full_height, int size,
              const Rgba& background, const std::stop_token& stop) {
    const std::int64_t w = full_width;
    const std::int64_t h = full_height;
    const std::int64_t longer = std::max(w, h);
    // Rounded to nearest, at least one pixel.
    const auto scaled = [&](std::int64_t side) {
        return static_cast<int>(
            std::max<std::int64_t>(1, (2 * side * size + longer) / (2 * longer)));
    };
    const int width = scaled(w);
    const int height = scaled(h);
    Image canvas = filled_square(size, background);
    resample_onto(source, width, height, canvas, (size - width) / 2, (size - height) / 2,
                  background, stop);
    return canvas;
}

// "cover": the largest centred square of the source, scaled to size.
Image cover(const SparseView& source, int size, const std::stop_token& stop) {
    const CentredSquare square = centred_square_of(source.width, source.height);
    return resample(part_of(source, square.left, square.top, square.side, square.side), size, size,
                    stop);
}

}  // namespace

Image prepare_square_of(const Source& source_image, int size, FitMode fit, const Rgba& background,
                        const std::stop_token& stop) {
    check_render_size(size);
    if (source_image.vector) {
        return draw_vector_square(*source_image.vector, size, fit, background, stop);
    }
    const SparseView source = sparse_view_of(source_image);
    switch (fit) {
        case FitMode::stretch:
            return resample(source, size, size, stop);
        case FitMode::cover:
            return cover(source, size, stop);
        case FitMode::contain:
            break;
    }
    return contain(source, source_image.width, source_image.height, size, background, stop);
}

Image scale_image(const Image& image, int width, int height, const std::stop_token& stop) {
    check_image(image);
    check_render_size(std::max(width, height));
    return resample(view_of(image), width, height, stop);
}

}  // namespace detail

Image prepare_square(const Image& source, int size, FitMode fit, std::string_view background) {
    return detail::prepare_square_of({{source, source.width, source.height}, false, nullptr}, size,
                                     fit, detail::parse_background(background), {});
}

}  // namespace brimvane
