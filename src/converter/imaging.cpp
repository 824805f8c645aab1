// The image layer: decoding a source to 8-bit RGBA, and square rendering through our own resampler
// (resample.hpp). A source is read into memory once and recognised by its content: BMP and ICO go
// to the engine's own readers, the other five formats to their libvips loaders, which are the only
// loaders allowed to run. Every failure leaves here as a brimvane::Error with one clean line.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips8>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "bmp_reader.hpp"
#include "brimvane/converter.hpp"
#include "byte_order.hpp"
#include "container_checks.hpp"
#include "gif_check.hpp"
#include "ico_reader.hpp"
#include "internal.hpp"
#include "jpeg_markers.hpp"
#include "library_source.hpp"
#include "parallel.hpp"
#include "resample.hpp"
#include "turn.hpp"

namespace brimvane {

namespace fs = std::filesystem;
using detail::DAMAGED;
using detail::PNG_SIGNATURE;
using detail::UnreadableImage;
using vips::VImage;

namespace {

// ---- Library start-up and its messages ----

// libvips reports some decoding trouble (a truncated file, say) only as a warning and leaves its
// error buffer empty. Warnings are kept here instead of being printed, so that they can explain
// a failure or reveal damage, and never clutter a front end's output.
std::mutex warning_mutex;
std::vector<std::string> kept_warnings;
constexpr std::size_t MAX_KEPT_WARNINGS = 16;

void keep_warning(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message,
                  gpointer /*data*/) {
    const std::lock_guard lock(warning_mutex);
    if (kept_warnings.size() < MAX_KEPT_WARNINGS && message != nullptr) {
        kept_warnings.emplace_back(message);
    }
}

std::vector<std::string> take_warnings() {
    const std::lock_guard lock(warning_mutex);
    return std::exchange(kept_warnings, {});
}

std::string take_first_warning() {
    std::vector<std::string> kept = take_warnings();
    return kept.empty() ? std::string() : kept.front();
}

// libvips keeps its error text, like the warnings above, for the whole process: two decodes at
// once (a batch preparing its next source, the window previewing during a run) could lose or
// swap their failure messages. Decodes therefore take turns; rendering and encoding, where the
// time goes, do not involve the library.
std::timed_mutex decode_mutex;

// Takes the decoder's turn; a decode still waiting for it ends at the stop of its run.
std::unique_lock<std::timed_mutex> decoding_turn(const std::stop_token& stop) {
    std::unique_lock turn(decode_mutex, std::defer_lock);
    while (!turn.try_lock_for(std::chrono::milliseconds(20))) {
        throw_if_stopped(stop);
    }
    return turn;
}

// libvips loads every module of its installation when it starts (ImageMagick, PDF, HEIF, JPEG XL
// and slide readers), a large share of a small run's time, for loaders the engine blocks anyway.
// Pointing its prefix where no folder can be skips them. Set during static initialisation, before
// any thread could read the environment; a prefix chosen from outside is kept.
const bool MODULES_SKIPPED =
    ::setenv("VIPSHOME", "/dev/null", 0) == 0;  // NOLINT(concurrency-mt-unsafe): no thread yet

void start_vips() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = vips_init("brimvane") == 0;
        if (started) {
            // The engine keeps nothing between calls; cached operations would pin pixels and could
            // hand back an earlier decode of a file that has changed since.
            vips_cache_set_max(0);
            // The engine runs the sizes of an image as jobs on every core; libvips threads of its
            // own on top of those only fight them. A concurrency set from outside still counts.
            // Nothing in the program changes its environment once threads run.
            if (std::getenv("VIPS_CONCURRENCY") == nullptr &&  // NOLINT(concurrency-mt-unsafe)
                detail::job_threads() > 1) {
                vips_concurrency_set(1);
            }
            g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, keep_warning, nullptr);
            // Only the loaders of the accepted formats may run: whatever else libvips can read
            // (vector documents, scientific formats, everything through ImageMagick) is refused
            // as unrecognised content, and is attack surface the engine does not need.
            vips_operation_block_set("VipsForeignLoad", TRUE);
            for (const char* allowed :
                 {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadNsgif",
                  "VipsForeignLoadTiff", "VipsForeignLoadWebp"}) {
                vips_operation_block_set(allowed, FALSE);
            }
        }
    });
    if (!started) {
        const std::string message = vips_error_buffer();
        vips_error_clear();
        throw Error("Cannot start the image library: " + message);
    }
}

// Drops a leading "ClassName: " or "loader: " tag (one word without blanks) and ImageMagick's
// " @ error/file.c/Function/line" source location.
std::string clean_line(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    const std::size_t colon = line.find(": ");
    if (colon != std::string_view::npos && colon > 0 &&
        line.substr(0, colon).find_first_of(" \t\"'`") == std::string_view::npos) {
        line.remove_prefix(colon + 2);
    }
    for (const std::string_view marker : {" @ error/", " @ warning/"}) {
        const std::size_t at = line.find(marker);
        if (at != std::string_view::npos) {
            line = line.substr(0, at);
        }
    }
    return std::string(line);
}

// The library's (possibly multi-line) message as one line: each line cleaned, repeats dropped,
// joined with "; ".
std::string one_line(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string line = clean_line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) {
            lines.push_back(std::move(line));
        }
    }
    return fmt::format("{}", fmt::join(lines, "; "));
}

// Turns the pending libvips failure into an Error and clears the library's error state.
// `path` is named unless the message already names the file.
[[noreturn]] void throw_library_error(const vips::VError& error, const fs::path& path = {}) {
    std::string message = one_line(error.what());
    vips_error_clear();
    const std::string warning = one_line(take_first_warning());
    if (message.empty()) {
        message = warning.empty() ? "the image library gave no reason" : warning;
    }
    if (!path.empty() && message.find(path.filename().string()) == std::string::npos) {
        message = fmt::format("Cannot read '{}': {}", path.string(), message);
    }
    throw Error(message);
}

// Once the header has been read, a failure is the pixel data's, which each library words its own
// way ("Read error at scanline 0", "libpng read error", a seek error): all of them are told as one
// kind of damage. Running out of memory stays what it is.
[[noreturn]] void throw_data_error(const vips::VError& error, const fs::path& path) {
    if (std::string_view(error.what()).find("out of memory") != std::string_view::npos) {
        throw_library_error(error, path);
    }
    vips_error_clear();
    take_warnings();
    throw UnreadableImage(DAMAGED);
}

// How the libraries word a file that ends early or falls apart while its header is read; other
// header failures (a variant no decoder here reads, say) keep their own words.
bool says_cut_or_damaged(std::string_view message) {
    constexpr std::string_view PHRASES[] = {"Premature end",
                                            "unable to parse",
                                            "read error",
                                            "Read error",
                                            "Seek error",
                                            "bad seek",
                                            "Failed to read directory",
                                            "Not enough image data",
                                            "out of place",
                                            "truncated"};
    return std::any_of(std::begin(PHRASES), std::end(PHRASES), [message](std::string_view phrase) {
        return message.find(phrase) != std::string_view::npos;
    });
}

// ---- Conversions between Image and libvips images ----

void check_image(const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        throw InvalidValue("The image to render is empty or malformed.");
    }
}

VImage to_uchar(const VImage& image) {
    if (image.format() == VIPS_FORMAT_UCHAR) {
        return image;
    }
    return image.round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
}

// Rows asked of libvips at a time: enough to keep its per-request cost small, few enough that a
// strip stays a fraction of the picture.
constexpr int STRIP_ROWS = 64;

// Memory taken up front for a picture is at most this many times its file's bytes; a file
// claiming more (a flat picture, or a header over a few rows of data) gets the rest once its rows
// have filled that, so that a small file cut short never costs the memory of the picture it claims.
constexpr std::size_t BYTES_FOR_EACH_FILE_BYTE = 64;

// Runs the pipeline behind `image` (8-bit, four bands) straight into a new Image, a strip of rows
// at a time from top to bottom, as a sequentially read file allows: the picture is held once, in
// the Image, rather than also in a whole-picture buffer of the library's. A stopped run ends the
// decoding between strips. `file_bytes` is the size of the data the picture is read from.
Image from_vips(const VImage& image, std::size_t file_bytes, const std::stop_token& stop) {
    if (image.bands() != 4 || image.format() != VIPS_FORMAT_UCHAR) {
        throw Error("The image library produced an unexpected pixel layout.");
    }
    Image out;
    out.width = image.width();
    out.height = image.height();
    const std::size_t row_bytes = static_cast<std::size_t>(out.width) * 4;
    const std::size_t total = row_bytes * static_cast<std::size_t>(out.height);
    const std::size_t first_strip = row_bytes * static_cast<std::size_t>(STRIP_ROWS);
    out.pixels.reserve(
        std::min(total, std::max(first_strip, file_bytes * BYTES_FOR_EACH_FILE_BYTE)));
    const std::unique_ptr<VipsRegion, decltype(&g_object_unref)> region(
        vips_region_new(image.get_image()), &g_object_unref);
    if (!region) {
        throw vips::VError();
    }
    for (int top = 0; top < out.height; top += STRIP_ROWS) {
        throw_if_stopped(stop);
        VipsRect strip{0, top, out.width, std::min(STRIP_ROWS, out.height - top)};
        if (vips_region_prepare(region.get(), &strip) != 0) {
            throw vips::VError();
        }
        // Once the rows outgrow what the file's size accounts for, the whole picture is reserved:
        // the system lends its pages only as rows fill them, so memory still follows the rows,
        // and the rows copied over are at most that first share.
        const std::size_t filled = row_bytes * static_cast<std::size_t>(top + strip.height);
        if (filled > out.pixels.capacity()) {
            out.pixels.reserve(total);
        }
        out.pixels.resize(filled);
        for (int y = top; y < top + strip.height; ++y) {
            std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * row_bytes,
                        VIPS_REGION_ADDR(region.get(), 0, y), row_bytes);
        }
    }
    return out;
}

// ---- Reading and recognising the source ----

// The source's bytes, read once. Anything but a regular file is refused before it is opened, so
// that a pipe or a device can never block the run; the open itself does not wait either, and the
// opened file is checked again in case the path changed in between.
std::string read_source(const fs::path& path) {
    const auto not_regular = [&path] {
        return Error(fmt::format("'{}' is not a regular file.", path.string()));
    };
    const auto failed = [&path] {
        return Error(fmt::format("Cannot read '{}': {}.", path.string(),
                                 std::generic_category().message(errno)));
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw failed();
    }
    if (!S_ISREG(info.st_mode)) {
        throw not_regular();
    }
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        throw failed();
    }
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw not_regular();
    }
    // Four bytes per pixel is more than any accepted format needs, however little it compresses.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (!detail::fits_pixel_budget(size / 4)) {
        throw InvalidValue(
            fmt::format("Image '{}' is too large: {} bytes.", path.string(), info.st_size));
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw failed();
        }
        if (got == 0) {
            break;  // the file shrank meanwhile: what is there is judged as it is
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

enum class ImageType { bmp, gif, ico, jpeg, png, tiff, webp, unknown };

ImageType recognise(std::string_view bytes) {
    const auto starts = [bytes](std::string_view magic) {
        return bytes.substr(0, magic.size()) == magic;
    };
    if (starts(PNG_SIGNATURE)) {
        return ImageType::png;
    }
    if (starts("\xff\xd8\xff")) {
        return ImageType::jpeg;
    }
    if (starts("GIF87a") || starts("GIF89a")) {
        return ImageType::gif;
    }
    if (starts("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") {
        return ImageType::webp;
    }
    // Classic and big TIFF, in either byte order.
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
        starts(std::string_view("II+\0", 4)) || starts(std::string_view("MM\0+", 4))) {
        return ImageType::tiff;
    }
    if (starts("BM")) {
        return ImageType::bmp;
    }
    if (starts(std::string_view("\0\0\1\0", 4))) {
        return ImageType::ico;
    }
    return ImageType::unknown;
}

// ---- Decoding through libvips ----

// libnsgif paints the screen around the first frame opaque black, and renders a frame alone when
// the screen is wider or taller than 2048 pixels. The frame is placed on its screen instead,
// transparent where it does not reach; a frame reaching past the screen widens it, as the library
// does. The frame's pixels are at its place in the library's picture, whatever that picture's size.
VImage on_logical_screen(VImage image, const detail::GifFirstFrame& frame) {
    const auto width = static_cast<int>(std::max(frame.screen_width, frame.left + frame.width));
    const auto height = static_cast<int>(std::max(frame.screen_height, frame.top + frame.height));
    const auto left = static_cast<int>(frame.left);
    const auto top = static_cast<int>(frame.top);
    if (frame.width == 0 || frame.height == 0 ||
        (left == 0 && top == 0 && image.width() == width && image.height() == height &&
         static_cast<int>(frame.width) == width && static_cast<int>(frame.height) == height)) {
        return image;
    }
    if (image.bands() == 3) {
        image = image.bandjoin_const({255});
    }
    const int shown_width = std::min(static_cast<int>(frame.width), image.width() - left);
    const int shown_height = std::min(static_cast<int>(frame.height), image.height() - top);
    if (shown_width <= 0 || shown_height <= 0) {
        return VImage::black(width, height, VImage::option()->set("bands", 4))
            .cast(VIPS_FORMAT_UCHAR)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    }
    return image.extract_area(left, top, shown_width, shown_height)
        .embed(left, top, width, height,
               VImage::option()
                   ->set("extend", VIPS_EXTEND_BACKGROUND)
                   ->set("background", std::vector<double>{0, 0, 0, 0}));
}

// libvips takes the first extra sample of a TIFF for alpha, whatever the file says it is. One
// marked unspecified carries neither colour nor transparency, and is left out.
VImage without_unspecified_samples(VImage image, const detail::TiffFirstPage& page) {
    const int colour = image.bands() - static_cast<int>(page.extra_samples);
    if (page.extra_samples == 0 || page.first_extra_is_alpha || colour < 1) {
        return image;
    }
    return image.extract_band(0, VImage::option()->set("n", colour));
}

// Loads `bytes` with the one loader of `format`, decoded at 1/`shrink` of its size when above 1
// (JPEG scales in the DCT domain, far cheaper than decoding every pixel). Sequential access
// decodes straight into the memory copy that follows; a truncated file is an error rather than
// an image with a grey or black tail. `bytes` must outlive the image. The loader stops reading
// once `stop` is requested.
VImage load(std::string_view bytes, ImageType format, const std::stop_token& stop, int shrink = 1) {
    const vips::VSource source = detail::stoppable_source(bytes, stop);
    auto* options = VImage::option()
                        ->set("access", VIPS_ACCESS_SEQUENTIAL)
                        ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    if (shrink > 1 && format == ImageType::jpeg) {
        options->set("shrink", shrink);
    } else if (shrink > 1 && format == ImageType::webp) {
        options->set("scale", 1.0 / shrink);
    }
    VImage image;
    switch (format) {
        case ImageType::jpeg:
            image = VImage::jpegload_source(source, options);
            break;
        case ImageType::png:
            image = VImage::pngload_source(source, options);
            break;
        case ImageType::gif:
            image = VImage::gifload_source(source, options);
            break;
        case ImageType::tiff:
            image = VImage::tiffload_source(source, options);
            break;
        case ImageType::webp:
            image = VImage::webpload_source(source, options);
            break;
        default:
            delete options;
            throw UnreadableImage("no loader for this content");
    }
    if (format == ImageType::gif) {
        image = on_logical_screen(image, detail::gif_first_frame(bytes));
    } else if (format == ImageType::tiff) {
        image = without_unspecified_samples(image, detail::read_tiff_first_page(bytes));
    }
    return image;
}

// Converts an embedded colour profile to sRGB. A broken profile is ignored (the pixels are then
// taken as they are), since a picture with slightly off colours beats no picture. The profile is
// read when the conversion is set up, before any pixel is decoded, so a broken one is refused
// here and the pixels can still be read through the other route.
VImage profile_to_srgb(const VImage& image) {
    if (image.get_typeof("icc-profile-data") == 0) {
        return image;
    }
    try {
        return image.icc_transform("srgb", VImage::option()->set("embedded", true));
    } catch (const vips::VError&) {
        vips_error_clear();
        return image;
    }
}

// Any band layout and depth (grey, grey with alpha, 16-bit, CMYK, float) to 8-bit sRGB with alpha.
VImage to_rgba8(VImage image) {
    VipsInterpretation interpretation = vips_image_guess_interpretation(image.get_image());
    if (image.format() == VIPS_FORMAT_USHORT && interpretation != VIPS_INTERPRETATION_RGB16 &&
        interpretation != VIPS_INTERPRETATION_GREY16) {
        interpretation =
            image.bands() >= 3 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16;
    }
    if (interpretation != image.interpretation()) {
        image = image.copy(VImage::option()->set("interpretation", interpretation));
    }
    if (interpretation != VIPS_INTERPRETATION_sRGB) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    image = to_uchar(image);
    if (image.bands() == 3) {
        image = image.bandjoin_const({255});
    } else if (image.bands() > 4) {
        image = image.extract_band(0, VImage::option()->set("n", 4));
    }
    return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void check_render_size(int size) {
    if (size <= 0) {
        throw InvalidValue(fmt::format("Size {} is not a positive whole number.", size));
    }
    const auto side = static_cast<std::uint64_t>(size);
    if (!detail::fits_pixel_budget(side * side)) {
        throw InvalidValue(fmt::format("Size {} is too large to render.", size));
    }
}

// "contain": the whole source, longer side = size, centred on a canvas of the background colour;
// an odd spare pixel falls to the right or the bottom. The geometry follows the picture's full
// dimensions `full_width` x `full_height`, even when `source` was decoded smaller.
Image contain(const Image& source, int full_width, int full_height, int size,
              const detail::Rgba& background, const std::stop_token& stop) {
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
    Image canvas;
    canvas.width = size;
    canvas.height = size;
    canvas.pixels.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        std::memcpy(&canvas.pixels[i], background.data(), 4);
    }
    detail::resample_onto(detail::view_of(source), width, height, canvas, (size - width) / 2,
                          (size - height) / 2, background, stop);
    return canvas;
}

// The square that "cover" crops from a picture of width x height: centred, an odd spare pixel
// left on the right or the bottom.
struct CentredSquare {
    int left;
    int top;
    int side;
};

CentredSquare centred_square_of(int width, int height) {
    const int side = std::min(width, height);
    return {(width - side) / 2, (height - side) / 2, side};
}

// The part of `image`, stored with `orientation`, that shows as the centred square.
VImage centred_square(const VImage& image, int orientation) {
    const bool swapped = detail::swaps_sides(orientation);
    const CentredSquare square = centred_square_of(swapped ? image.height() : image.width(),
                                                   swapped ? image.width() : image.height());
    const detail::Area stored =
        detail::stored_area(orientation, image.width(), image.height(),
                            {square.left, square.top, square.side, square.side});
    return image.extract_area(stored.left, stored.top, stored.width, stored.height);
}

// "cover": the largest centred square of the source, scaled to size.
Image cover(const Image& source, int size, const std::stop_token& stop) {
    const CentredSquare square = centred_square_of(source.width, source.height);
    return detail::resample(
        detail::view_of(source, square.left, square.top, square.side, square.side), size, size,
        stop);
}

// Shrink-on-load keeps this much more source than the largest rendering needs: the codec's
// reduced decode is a box filter, and only with this much room does the Lanczos pass that follows
// bring detailed photos within half a level of a full-resolution rendering (bench/RESULTS.md).
constexpr double SHRINK_MARGIN = 4.0;

// The largest codec shrink (8, 4 or 2; 1 for none) after which the picture still has at least
// SHRINK_MARGIN times the pixels the largest size needs along the side that decides its scale:
// the longer side for "contain", the shorter one for "cover" and "stretch". Only JPEG and WebP
// decode at a reduced scale.
int load_shrink(ImageType format, int width, int height, FitMode fit,
                const std::vector<int>& sizes) {
    if (format != ImageType::jpeg && format != ImageType::webp) {
        return 1;
    }
    const int largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    if (largest <= 0) {
        return 1;
    }
    const bool by_shorter = fit != FitMode::contain;
    const double side = by_shorter ? std::min(width, height) : std::max(width, height);
    for (const int shrink : {8, 4, 2}) {
        if (std::floor(side / shrink) >= SHRINK_MARGIN * largest) {
            return shrink;
        }
    }
    return 1;
}

// ---- Memory ----

std::uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
               : std::uint64_t{4} << 30;
}

// The smallest memory.max of the process's control group and the groups above it (cgroup v2);
// no limit reads as the largest number.
std::uint64_t control_group_limit() {
    std::uint64_t limit = UINT64_MAX;
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        if (!line.starts_with("0::/")) {
            continue;
        }
        fs::path group = fs::path("/sys/fs/cgroup") / line.substr(4);
        for (; group.string().size() >= std::string_view("/sys/fs/cgroup").size();
             group = group.parent_path()) {
            std::ifstream file(group / "memory.max");
            std::uint64_t value = 0;
            if (file >> value) {
                limit = std::min(limit, value);
            }
            if (group == group.parent_path()) {
                break;
            }
        }
    }
    return limit;
}

std::uint64_t resource_limit(int resource) {
    struct rlimit limit {};
    return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
               ? static_cast<std::uint64_t>(limit.rlim_cur)
               : UINT64_MAX;
}

// What the process may really use: physical memory, or less where its address-space or data
// limit, or its control group, says so.
std::uint64_t usable_memory() {
    return std::min({physical_memory(), resource_limit(RLIMIT_AS), resource_limit(RLIMIT_DATA),
                     control_group_limit()});
}

}  // namespace

namespace detail {

bool fits_pixel_budget(std::uint64_t pixels) {
    // A quarter of the usable memory, at 4 bytes per pixel held plus float working copies: about
    // 16 bytes per pixel in all.
    static const std::uint64_t BUDGET = usable_memory() / 16;
    return pixels <= BUDGET;
}

void check_pixel_budget(std::uint64_t width, std::uint64_t height) {
    if (width > 0 && height > std::numeric_limits<std::uint64_t>::max() / width) {
        throw OversizedImage(width, height);
    }
    if (!fits_pixel_budget(width * height)) {
        throw OversizedImage(width, height);
    }
}

Image scale_image(const Image& image, int width, int height, const std::stop_token& stop) {
    check_image(image);
    check_render_size(std::max(width, height));
    return resample(view_of(image), width, height, stop);
}

}  // namespace detail

Image decode_image(const fs::path& path, std::stop_token stop) {
    return detail::decode_source(path, FitMode::contain, {}, stop).image;
}

Image prepare_square(const Image& source, int size, FitMode fit, std::string_view background) {
    return detail::prepare_square_of({source, source.width, source.height}, size, fit,
                                     detail::parse_background(background), {});
}

namespace detail {

namespace {

// A picture in one of the five formats libvips decodes for the engine.
Source decode_with_library(std::string_view bytes, ImageType format, const fs::path& path,
                           FitMode fit, const std::vector<int>& sizes,
                           const std::stop_token& stop) {
    const std::unique_lock turn = decoding_turn(stop);
    // Start from a clean slate so that a failure reports only its own messages.
    vips_error_clear();
    take_warnings();
    bool header_read = false;
    try {
        VImage image = load(bytes, format, stop);
        header_read = true;
        const int orientation =
            image.get_typeof("orientation") != 0 ? image.get_int("orientation") : 1;
        const bool swapped = swaps_sides(orientation);
        Source source;
        source.width = swapped ? image.height() : image.width();
        source.height = swapped ? image.width() : image.height();
        // The size the header claims decides, not the size a reduced decode would have: a
        // small file that claims billions of pixels is refused before any decoding.
        check_pixel_budget(static_cast<std::uint64_t>(image.width()),
                           static_cast<std::uint64_t>(image.height()));
        const int shrink = load_shrink(format, image.width(), image.height(), fit, sizes);
        if (shrink > 1) {
            image = load(bytes, format, stop, shrink);
        }
        // Every "cover" rendering reads the centred square alone, so only that is kept.
        if (fit == FitMode::cover) {
            image = centred_square(image, orientation);
        }
        // The picture streams from the file into the Image as stored; one to be turned or
        // mirrored is turned from there, at four bytes a pixel whatever the file's format.
        source.image = from_vips(to_rgba8(profile_to_srgb(image)), bytes.size(), stop);
        // The loader reports the end of a file only once the last reference to it goes, which
        // also frees its buffers before the picture is turned.
        image = VImage();
        if (format == ImageType::jpeg && jpeg_warnings_mean_damage(bytes, take_warnings())) {
            throw UnreadableImage(DAMAGED);
        }
        if (orientation >= 2 && orientation <= 8) {
            source.image = turned(source.image, orientation, stop);
        }
        return source;
    } catch (const vips::VError& error) {
        // A stopped run makes the loader's reads fail: that is no fault of the file.
        throw_if_stopped(stop);
        if (header_read || says_cut_or_damaged(error.what())) {
            throw_data_error(error, path);
        }
        throw_library_error(error, path);
    }
}

Source whole(Image image) {
    Source source;
    source.width = image.width;
    source.height = image.height;
    source.image = std::move(image);
    return source;
}

Source decode_bytes(std::string_view bytes, const fs::path& path, FitMode fit,
                    const std::vector<int>& sizes, const std::stop_token& stop) {
    const ImageType format = recognise(bytes);
    switch (format) {
        case ImageType::bmp:
            return whole(read_bmp(bytes));
        case ImageType::ico: {
            const IconEntry entry = largest_icon_entry(bytes);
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
            break;
        case ImageType::jpeg:
            check_jpeg_scans(bytes);
            break;
        case ImageType::unknown:
            throw UnreadableImage(
                "the content is not a BMP, GIF, ICO, JPEG, PNG, TIFF or WebP image");
        default:
            break;
    }
    return decode_with_library(bytes, format, path, fit, sizes, stop);
}

}  // namespace

Source decode_source(const fs::path& path, FitMode fit, const std::vector<int>& sizes,
                     const std::stop_token& stop) {
    // A stopped run reads nothing more: whatever the file holds, it is no longer asked for.
    throw_if_stopped(stop);
    start_vips();
    const std::string bytes = read_source(path);
    try {
        return decode_bytes(bytes, path, fit, sizes, stop);
    } catch (const OversizedImage& error) {
        throw InvalidValue(fmt::format("Image '{}' is too large: {}x{} pixels.", path.string(),
                                       error.width, error.height));
    } catch (const UnreadableImage& error) {
        throw Error(fmt::format("Cannot read '{}': {}.", path.string(), error.what()));
    }
}

Image prepare_square_of(const Source& source_image, int size, FitMode fit, const Rgba& background,
                        const std::stop_token& stop) {
    const Image& source = source_image.image;
    check_render_size(size);
    check_image(source);
    switch (fit) {
        case FitMode::stretch:
            return resample(view_of(source), size, size, stop);
        case FitMode::cover:
            return cover(source, size, stop);
        case FitMode::contain:
            break;
    }
    return contain(source, source_image.width, source_image.height, size, background, stop);
}

}  // namespace detail

}  // namespace brimvane
