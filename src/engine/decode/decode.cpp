// A source from its path to its decoded picture: read once, recognised by its content, handed to
// the engine's own BMP and ICO readers or, after the checks of its container, to a libvips loader.

#include "decode.hpp"
#include "brimvane/decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "bmp_reader.hpp"
#include "common/memory_budget.hpp"
#include "common/parallel.hpp"
#include "common/regular_file.hpp"
#include "container_checks.hpp"
#include "gif_check.hpp"
#include "ico_reader.hpp"
#include "image_library.hpp"
#include "jpeg_markers.hpp"
#include "library_decode.hpp"
#include "source_format.hpp"
#include "svg_document.hpp"
#include "webp_decode.hpp"

namespace brimvane {

namespace fs = std::filesystem;

namespace detail {

namespace {

// The source's bytes, read once: only a regular file, so that a pipe or a device can never block
// the run.
std::string read_source(const fs::path& path) {
    RegularFile file;
    try {
        // Four bytes per pixel is more than any accepted format needs, however little it
        // compresses: a file of more bytes than that holds for the budget is refused unread.
        file = read_regular_file(path, pixel_budget() * 4 + 3);
    } catch (const std::system_error& error) {
        // The message already names the file, so decode_source calls this function outside its try
        // block and nothing adds the path twice.
        throw Error(fmt::format("Cannot read '{}': {}.", path.string(), error.code().message()));
    }
    switch (file.status) {
        case RegularFile::Status::read:
            break;
        case RegularFile::Status::not_regular:
            throw Error(fmt::format("'{}' is not a regular file.", path.string()));
        case RegularFile::Status::too_large:
            throw InvalidValue(
                fmt::format("Image '{}' is too large: {} bytes.", path.string(), file.size));
    }
    // A member of a local is not moved implicitly on return; without std::move the whole file
    // would be copied.
    return std::move(file.bytes);
}

// Wraps a picture that fills its own frame: the frame takes the image's size, and the offsets keep
// their defaults.
PlacedImage whole(Image image) {
    PlacedImage source;
    source.width = image.width;
    source.height = image.height;
    source.image = std::move(image);
    return source;
}

// Only parses the drawing: `image` stays empty and `vector` is set, which is how whole_picture and
// decode_placed_image know that it must still be drawn. The result outlives `bytes`, which
// decode_source owns, so the document must not keep views into them.
PlacedImage vector_source(std::string_view bytes, const fs::path& path,
                          const std::stop_token& stop) {
    PlacedImage source;
    source.vector = VectorDocument::parse(bytes, path.string(), stop);
    source.width = whole_pixels(source.vector->width());
    source.height = whole_pixels(source.vector->height());
    return source;
}

// Cases that return have a reader of their own; those that break have passed their structure check
// and share the library call at the end. Failures carry only a reason or a size here, and
// decode_source adds the path.
PlacedImage decode_bytes(std::string_view bytes, const fs::path& path, FitMode fit,
                         const std::vector<int>& sizes, const std::stop_token& stop) {
    const ImageType format = recognise(bytes);
    switch (format) {
        case ImageType::bmp:
            return read_bmp(bytes);
        case ImageType::ico: {
            const IconEntry entry = largest_icon_entry(bytes);
            // `entry.data` is a view into `bytes`, so a PNG entry goes through the same check and
            // loader as a PNG file, under the type png rather than ico.
            if (entry.png) {
                check_png_data(entry.data, stop);
                return decode_with_library(entry.data, ImageType::png, path, fit, sizes, stop);
            }
            return whole(read_icon_bitmap(entry.data));
        }
        case ImageType::gif:
            check_gif_first_frame(bytes);
            break;
        case ImageType::png:
            check_png_data(bytes, stop);
            break;
        case ImageType::tiff:
            (void)read_tiff_first_page(bytes);
            break;
        case ImageType::webp:
            check_webp_chunks(bytes);
            // An empty result means that the direct decoder passed on this file, and the library
            // loader takes it instead.
            if (std::optional<PlacedImage> source = decode_webp_directly(bytes, fit, sizes, stop)) {
                return std::move(*source);
            }
            break;
        case ImageType::jpeg:
            check_jpeg_frame(bytes);
            check_jpeg_scans(bytes);
            break;
        case ImageType::svg:
            return vector_source(bytes, path, stop);
        case ImageType::unknown:
            throw UnreadableImage(
                "the content is not a BMP, GIF, ICO, JPEG, PNG, SVG, TIFF or WebP image");
        default:
            break;
    }
    return decode_with_library(bytes, format, path, fit, sizes, stop);
}

}  // namespace

void check_pixel_budget(std::uint64_t width, std::uint64_t height) {
    // The product could wrap: 2^32 x 2^32 is 2^64, which becomes 0 and would seem to fit. Here the
    // maximum divided by 2^32 is 2^32 - 1, less than the height, so it throws. The test for zero
    // keeps the division valid.
    if (width > 0 && height > std::numeric_limits<std::uint64_t>::max() / width) {
        throw OversizedImage(width, height);
    }
    if (!fits_pixel_budget(width * height)) {
        throw OversizedImage(width, height);
    }
}

Image whole_picture(PlacedImage source, const std::stop_token& stop) {
    if (source.vector) {
        return whole_drawing(*source.vector, stop);
    }
    // A picture that already fills its frame gives up its buffer without a copy.
    if (!source.sparse()) {
        return std::move(source.image);
    }
    Image whole;
    whole.width = source.width;
    whole.height = source.height;
    // Zero in all four channels is transparent, so whatever the rectangle leaves uncovered needs
    // no further work.
    whole.pixels.assign(
        static_cast<std::size_t>(whole.width) * static_cast<std::size_t>(whole.height) * 4, 0);
    const auto row_bytes = static_cast<std::size_t>(source.image.width) * 4;
    for (int y = 0; y < source.image.height; ++y) {
        // With a frame 100 wide, left 5 and top 2, row 1 lands at (3 * 100 + 5) * 4 = byte 1220.
        // memcpy checks no bounds: the rectangle must lie inside the frame.
        std::memcpy(
            whole.pixels.data() +
                (static_cast<std::size_t>(source.top + y) * static_cast<std::size_t>(whole.width) +
                 static_cast<std::size_t>(source.left)) *
                    4,
            source.image.pixels.data() + static_cast<std::size_t>(y) * row_bytes, row_bytes);
    }
    return whole;
}

PlacedImage decode_source(const fs::path& path, FitMode fit, const std::vector<int>& sizes,
                          const std::stop_token& stop) {
    // A stopped run reads nothing more: whatever the file holds, it is no longer asked for.
    throw_if_stopped(stop);
    start_vips();
    // Owns the bytes that every view below points into, so it must live until decoding ends.
    const std::string bytes = read_source(path);
    try {
        return decode_bytes(bytes, path, fit, sizes, stop);
    } catch (const OversizedImage& error) {
        // The exception's own text is generic, so the claimed size comes from its fields.
        throw InvalidValue(fmt::format("Image '{}' is too large: {}x{} pixels.", path.string(),
                                       error.width, error.height));
    } catch (const UnreadableImage& error) {
        // Completes the bare reason, as in "Cannot read 'a.gif': the file is truncated or
        // damaged." Other errors pass through unchanged.
        throw Error(fmt::format("Cannot read '{}': {}.", path.string(), error.what()));
    }
}

}  // namespace detail

Image decode_image(const fs::path& path, const std::stop_token& stop) {
    return detail::whole_picture(detail::decode_source(path, FitMode::contain, {}, stop), stop);
}

// Unlike decode_image, leaves a sparse source as its rectangle and offsets; only a vector source
// is turned into pixels.
PlacedImage decode_placed_image(const fs::path& path, const std::stop_token& stop) {
    PlacedImage source = detail::decode_source(path, FitMode::contain, {}, stop);
    if (source.vector) {
        Image drawing = detail::whole_picture(std::move(source), stop);
        // The drawing may be made at another size than the document's, so the frame takes the size
        // actually drawn.
        const int width = drawing.width;
        const int height = drawing.height;
        return {std::move(drawing), width, height};
    }
    return source;
}

}  // namespace brimvane
