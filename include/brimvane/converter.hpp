#pragma once
// Public interface of the conversion engine. Both front ends use this header and nothing else of
// the engine. The engine has no user interface and keeps no state between calls; it reports through
// return values, brimvane::Error exceptions and an optional progress sink.

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brimvane/choices.hpp"
#include "brimvane/errors.hpp"
#include "brimvane/kit_settings.hpp"

namespace brimvane {

// An 8-bit RGBA raster with straight (not premultiplied) alpha, rows top to bottom, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// Receives one progress message (one line, no line end). May be empty: then nothing is sent.
using ProgressSink = std::function<void(const std::string&)>;
// Returns the options of one source, given its path and its 1-based position in the batch.
using OptionsFactory =
    std::function<ConversionOptions(const std::filesystem::path& path, int index)>;

// Accepted input extensions, lower case with the leading dot, in ascending order.
inline constexpr std::array<std::string_view, 11> SUPPORTED_INPUTS = {
    ".bmp", ".gif", ".ico", ".jpeg", ".jpg", ".png", ".svg", ".svgz", ".tif", ".tiff", ".webp"};

// Text to a file-name-safe base name; "icon" when nothing is left.
std::string sanitize_name(std::string_view value);

// Size list text (commas, semicolons, white space) to ascending distinct positive sizes.
// Throws InvalidValue for text without a positive size or with a part that is not a whole number.
std::vector<int> parse_sizes(std::string_view text);

// Opens an image file (format recognised from the content), takes its first frame (for an icon
// file its largest entry) and converts it to 8-bit RGBA. Throws Error with the library's message,
// or Cancelled (errors.hpp) once `stop` is requested.
Image decode_image(const std::filesystem::path& path, const std::stop_token& stop = {});

// A picture as its file delivers it: `image` covers the rectangle at (`left`, `top`) of a picture
// `width` x `height` pixels, transparent around it. Most files deliver their whole picture; a GIF
// whose first frame is smaller than its screen, or a run-length BMP that skips pixels, deliver
// less, and cost only what they deliver. Throws like decode_image.
struct PlacedImage {
    Image image;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};
PlacedImage decode_placed_image(const std::filesystem::path& path,
                                const std::stop_token& stop = {});

// Renders `source` as a `size` x `size` square in the `fit` mode; "contain" places it over the
// `background` colour. Throws InvalidValue for a bad background or an impossible size.
Image prepare_square(const Image& source, int size, FitMode fit, std::string_view background);

// Converts one source image into every requested size and format; returns the paths written.
std::vector<std::filesystem::path> convert_image(const std::filesystem::path& source_path,
                                                 const ConversionOptions& options,
                                                 const ProgressSink& progress = {});

// How far ahead of the source being written convert_batch prepares.
enum class BatchLookahead {
    // Each source is decoded, rendered and encoded only when its turn comes.
    none,
    // While a source is prepared and written, the next one is decoded, rendered and encoded with
    // the same options, so that the cores stay busy across sources. Each source's options are
    // still asked for only when its turn comes, after every file of the sources before it; the
    // early preparation is used only when they prepare alike (same sizes, fit, background and
    // file kinds) and is otherwise made again. Files are written, and reported, in the same order
    // with the same messages either way.
    next_source,
};

// Converts each source in order; the first error ends the batch (files written so far stay).
// A requested `stop` is noticed while a source is decoded, between sources, between sizes, between
// rendering and encoding a size, and between formats: the batch then throws Cancelled, with every
// file it wrote complete.
std::vector<std::filesystem::path> convert_batch(
    const std::vector<std::filesystem::path>& source_paths, const OptionsFactory& options_factory,
    const ProgressSink& progress = {}, BatchLookahead lookahead = BatchLookahead::none,
    std::stop_token stop = {});

}  // namespace brimvane
