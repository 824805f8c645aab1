#pragma once
// Public interface of the conversion engine's driver: a batch of sources to icon kits. The engine
// has no user interface and keeps no state between calls; it reports through return values,
// brimvane::Error exceptions and an optional progress sink. Its stages publish their own headers
// beside this one (decode.hpp, render.hpp, kit_preview.hpp).

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "brimvane/errors.hpp"
#include "brimvane/kit_settings.hpp"

namespace brimvane {

// Receives one progress message (one line, no line end). May be empty: then nothing is sent.
using ProgressSink = std::function<void(const std::string&)>;
// Returns the options of one source, given its path and its 1-based position in the batch.
using OptionsFactory =
    std::function<ConversionOptions(const std::filesystem::path& path, int index)>;

// Accepted input extensions, lower case with the leading dot, in ascending order.
inline constexpr std::array<std::string_view, 11> SUPPORTED_INPUTS = {
    ".bmp", ".gif", ".ico", ".jpeg", ".jpg", ".png", ".svg", ".svgz", ".tif", ".tiff", ".webp"};

// Whether the path's suffix, in any letter case, is one of SUPPORTED_INPUTS.
bool is_supported_input(const std::filesystem::path& path);

// The options of the source at `path`, 1-based `index` in its batch: the base name follows the
// naming rule, everything else is taken as it is.
ConversionOptions options_for(const KitSettings& settings, const std::filesystem::path& path,
                              int index);

// Size list text (commas, semicolons, white space) to ascending distinct positive sizes.
// Throws InvalidValue for text without a positive size or with a part that is not a whole number.
std::vector<int> parse_sizes(std::string_view text);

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
