#pragma once
// Engine internals shared by the engine's source files and its tests. Front ends use
// converter.hpp only.

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brimvane/converter.hpp"

namespace brimvane::detail {

// ---- Text rules (naming.cpp) ----

// What the integer reader made of one piece of text.
enum class ReadStatus { ok, not_a_number, out_of_range };

struct IntReading {
    ReadStatus status = ReadStatus::not_a_number;
    int value = 0;
};

// The one integer reader of the engine: an optional '+' or '-', then one or more digits of `base`
// (10 or 16, either letter case), nothing else. Leading zeros are fine; a value outside `int` is
// out_of_range, never wrapped.
IntReading read_int(std::string_view text, int base);

// A file name split at its last dot into stem and suffix ("icon_32x32" + ".png"). A name whose only
// dot is its first character, or whose last character is a dot, has no suffix.
std::pair<std::string, std::string> split_suffix(std::string_view filename);

// The last component of a path; a trailing separator does not hide it ("a/b.png/" gives "b.png").
std::string last_component(const std::filesystem::path& path);

// Red, green, blue, alpha.
using Rgba = std::array<std::uint8_t, 4>;

// "transparent" in any letter case, or #RRGGBB / #RRGGBBAA with any number of leading '#'.
// Throws InvalidValue otherwise.
Rgba parse_background(std::string_view value);

// ---- Image layer over the image library (imaging.cpp) and the engine's own readers ----

// Source content that cannot become a picture. The message is the reason only, in a few lower-case
// words; the decoder puts the file's name in front of it.
class UnreadableImage : public Error {
  public:
    using Error::Error;
};

// A header that claims more pixels than fits_pixel_budget allows; nothing was allocated for it.
class OversizedImage : public Error {
  public:
    OversizedImage(std::uint64_t claimed_width, std::uint64_t claimed_height)
        : Error("the picture is too large"), width(claimed_width), height(claimed_height) {}
    std::uint64_t width;
    std::uint64_t height;
};

// The reason given for data that ends early or contradicts itself.
inline constexpr const char* DAMAGED = "the file is truncated or damaged";

// Throws OversizedImage unless a width x height picture fits the pixel budget.
void check_pixel_budget(std::uint64_t width, std::uint64_t height);

// The one rule for how much raster the engine agrees to hold: `pixels` RGBA pixels must fit in a
// share of the machine's physical memory (resampling needs several bytes per pixel on top).
bool fits_pixel_budget(std::uint64_t pixels);

// A decoded source: its pixels, possibly decoded at a reduced scale, and the dimensions of the
// full picture (after orientation), which decide the geometry of every rendering.
struct Source {
    Image image;
    int width = 0;
    int height = 0;
};

// Decodes like decode_image, but JPEG and WebP files only as large as the renderings of `sizes`
// in the `fit` mode need (with a margin for the Lanczos pass).
// A requested `stop` throws Cancelled.
Source decode_source(const std::filesystem::path& path, FitMode fit, const std::vector<int>& sizes,
                     const std::stop_token& stop);

// prepare_square for a decoded source and a parsed background.
Image prepare_square_of(const Source& source, int size, FitMode fit, const Rgba& background,
                        const std::stop_token& stop);

// `image` resampled to exactly `width` x `height` with the Lanczos kernel, alpha-aware.
Image scale_image(const Image& image, int width, int height, const std::stop_token& stop = {});

// ---- Placement and writing (output.cpp) ----

// The files a run must never replace: its sources, as they were when it started, and every file
// that an earlier source of the run wrote. A later source's file takes the next numbered name
// instead, so that the run's count always equals the files it leaves on disk.
class RunLedger {
  public:
    // A ledger that protects nothing (a run without sources).
    RunLedger() = default;
    explicit RunLedger(const std::vector<std::filesystem::path>& sources);

    // Whether source `index` (0-based) existed when the run started: only such a source is
    // certain to read the same whenever it is read, as the run never replaces it.
    bool existed_at_start(std::size_t index) const;

    // Whether writing at `path` would replace a source or a file of an earlier source.
    bool is_protected(const std::filesystem::path& path) const;

    // Notes a file the current source wrote; it is protected from the next source on.
    void record_written(const std::filesystem::path& path);
    void start_next_source();

  private:
    // Device and inode number.
    using FileId = std::pair<std::uint64_t, std::uint64_t>;
    void protect(const std::filesystem::path& path);

    std::vector<bool> existed_;
    // Sets, since a batch of hundreds of sources protects thousands of files.
    std::set<FileId> ids_;
    std::set<std::filesystem::path> paths_;
    std::vector<std::filesystem::path> current_source_files_;
};

// The path to write `filename` of `format` to. Creates the folder.
// A name that `ledger` protects is numbered as if overwriting were off.
std::filesystem::path output_path(const ConversionOptions& options, Format format,
                                  std::string_view filename, const RunLedger& ledger = RunLedger());

// Writes `bytes` at `path`: replacing whatever is there when `overwrite` is on; otherwise only if
// nothing is there, returning false (and writing nothing) when something is.
bool write_output(const std::filesystem::path& path, std::string_view bytes, bool overwrite);

// Writes one file at a placed path: `replace` says whether a file there may be replaced. Returns
// false when it may not and a file is there (see write_output).
using WriteAt = std::function<bool(const std::filesystem::path& path, bool replace)>;

// Places `filename` with output_path and writes it through `write_at`; when `write_at` reports
// that a file appeared at the chosen name in the meantime, places again (the next number).
// Records the file in `ledger` and returns the path written.
std::filesystem::path write_placed(const ConversionOptions& options, Format format,
                                   std::string_view filename, const WriteAt& write_at,
                                   RunLedger& ledger);

// Writes the SVG document for one rendering whose PNG bytes are `png`; the document's title is
// the stem of `path`. Returns false as write_output does.
bool write_svg(std::string_view png, const std::filesystem::path& path, int size, bool overwrite);

// ---- The per-image driver (converter.cpp) ----

// One entry of the rendering set: a square rendering and, once encoded, its PNG bytes.
struct Rendering {
    int size = 0;
    Image image;
    std::string png;
};

// One entry per distinct size, in the order of first occurrence in `sizes`.
using RenderingSet = std::vector<Rendering>;

// The icon file of one image, or the error that making it raised (kept for the ICO step).
struct IconFile {
    std::string bytes;
    std::exception_ptr error;
};

// Renders every distinct size of `options.sizes` from `source`; when `encode` is set, fills in the
// PNG bytes of each, and when `icon` is given, makes the icon file from the largest size of 256
// or less. The sizes are worked on concurrently; rendering errors come out as if the sizes had
// been rendered one after another in set order. A requested `stop` throws Cancelled before the
// next size, rendering row band or encoded piece.
RenderingSet render_set(const Source& source, const ConversionOptions& options, bool encode,
                        IconFile* icon, const std::stop_token& stop);

// The entries of `sizes` that go into an icon file (256 or less), in order, repeats kept.
std::vector<int> ico_sizes(const std::vector<int>& sizes);

}  // namespace brimvane::detail
