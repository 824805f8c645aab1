// The geometry of the three fit modes, and the checks every rendering passes first.

#include "geometry.hpp"
#include "brimvane/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "background.hpp"
#include "common/fit_geometry.hpp"
#include "common/memory_budget.hpp"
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
PlacedView placed_view_of(const PlacedImage& source) {
    if (!source.sparse()) {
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

// "contain": the whole source placed by contained_in_square on a canvas of the background colour.
// The geometry follows the picture's full dimensions `full_width` x `full_height`, even when
// `source` was decoded smaller.
Image contain(const PlacedView& source, int full_width, int full_height, int size,
              const Rgba& background, const std::stop_token& stop) {
    const Rect shown = contained_in_square(full_width, full_height, size);
    Image canvas = filled_square(size, background);
    resample_onto(source, shown.width, shown.height, canvas, shown.left, shown.top, background,
                  stop);
    return canvas;
}

// "cover": the largest centred square of the source, scaled to size.
Image cover(const PlacedView& source, int size, const std::stop_token& stop) {
    const Rect square = centred_square(source.width, source.height);
    return resample(part_of(source, square.left, square.top, square.width, square.height), size,
                    size, stop);
}

}  // namespace

Image prepare_square_of(const PlacedImage& source_image, int size, FitMode fit,
                        const Rgba& background, const std::stop_token& stop) {
    check_render_size(size);
    if (source_image.vector) {
        return draw_vector_square(*source_image.vector, size, fit, background, stop);
    }
    const PlacedView source = placed_view_of(source_image);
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
    return detail::prepare_square_of({source, source.width, source.height}, size, fit,
                                     detail::parse_background(background), {});
}

}  // namespace brimvane
