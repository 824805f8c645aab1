// SVG documents through librsvg and cairo. librsvg is given the document's bytes with no base
// file, so it resolves no reference but data: URLs; its own limits (elements loaded, elements
// referenced in one drawing, XML nesting) stay on, and every drawing is at the size asked for.

#include "svg_document.hpp"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "decode.hpp"

namespace brimvane::detail {

namespace {

// The most text an SVGZ file may unpack to: far beyond any real icon or logo, and a bound on
// what a small file of repeated bytes may cost.
constexpr std::size_t MAX_UNPACKED_BYTES = std::size_t{64} << 20;
// The most elements a document may hold. librsvg keeps about two kilobytes for each element it
// loads, so its own limit of a million would let a file of a few tens of megabytes take two
// gigabytes; real icons and logos hold a few thousand.
constexpr std::size_t MAX_ELEMENTS = 200000;
// The longest piece of librsvg's own message that an error line carries.
constexpr std::size_t MAX_REASON_BYTES = 160;

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// `text` on one line: control characters as blanks, runs of blanks as one, no final full stop,
// cut (at a character boundary) when long.
std::string one_line(std::string_view text) {
    std::string line;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool blank = byte < 0x20 || byte == 0x7f;
        if (blank) {
            if (!line.empty() && line.back() != ' ') {
                line.push_back(' ');
            }
        } else {
            line.push_back(c);
        }
    }
    if (line.size() > MAX_REASON_BYTES) {
        std::size_t end = MAX_REASON_BYTES;
        while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xc0) == 0x80) {
            --end;
        }
        line.resize(end);
        line += "...";
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) {
        line.pop_back();
    }
    return line;
}

// The text of a gzip stream (one member or several), or UnreadableImage when it is cut short,
// damaged (zlib checks the CRC and length of every member) or unpacks to too much.
std::string unpacked(std::string_view packed, const std::stop_token& stop) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        throw std::bad_alloc();
    }
    std::string text;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(packed.size(), UINT_MAX));
    int status = Z_OK;
    std::size_t piece = 64 * 1024;
    while (true) {
        throw_if_stopped(stop);
        if (text.size() >= MAX_UNPACKED_BYTES) {
            inflateEnd(&stream);
            throw UnreadableImage(
                fmt::format("the SVGZ file unpacks to more than {} MiB", MAX_UNPACKED_BYTES >> 20));
        }
        const std::size_t start = text.size();
        piece = std::min(piece * 2, MAX_UNPACKED_BYTES - start);
        text.resize(start + piece);
        stream.next_out = reinterpret_cast<Bytef*>(text.data() + start);
        stream.avail_out = static_cast<uInt>(piece);
        status = inflate(&stream, Z_NO_FLUSH);
        text.resize(start + piece - stream.avail_out);
        if (status == Z_STREAM_END) {
            // Another member may follow, as gzip allows; anything else after the end is damage.
            if (stream.avail_in == 0) {
                break;
            }
            if (!is_gzip({reinterpret_cast<const char*>(stream.next_in), stream.avail_in})) {
                status = Z_DATA_ERROR;
                break;
            }
            inflateReset(&stream);
            continue;
        }
        if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_out == 0)) {
            break;
        }
        if (stream.avail_in == 0 && stream.avail_out != 0) {
            status = Z_BUF_ERROR;  // the input ended inside a member
            break;
        }
    }
    inflateEnd(&stream);
    if (status == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (status != Z_STREAM_END) {
        throw UnreadableImage(DAMAGED);
    }
    return text;
}

// The part of a message of libxml2's that says what is wrong, without where in its terms and
// without advice on its own options.
std::string_view xml_reason(std::string_view message) {
    if (const std::size_t at = message.find(" of data: "); at != std::string_view::npos) {
        message.remove_prefix(at + 10);
    }
    if (const std::size_t advice = message.find(" use XML_PARSE_HUGE option");
        advice != std::string_view::npos) {
        message = message.substr(0, advice);
    }
    return message;
}

// The number of start tags in `text`, counted up to `limit` + 1.
std::size_t start_tags(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos && count <= limit;
         at = text.find('<', at + 1)) {
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if (next != '/' && next != '!' && next != '?') {
            ++count;
        }
    }
    return count;
}

// The position after `end` at or after `from` in `text`, or npos.
std::size_t after(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t at = text.find(end, from);
    return at == std::string_view::npos ? at : at + end.size();
}

// The position after a document type declaration starting at `from`: its internal subset in
// brackets may hold '>' inside quotes and declarations.
std::size_t after_doctype(std::string_view text, std::size_t from) {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

void check_cairo(cairo_status_t status, const std::string& path) {
    if (status == CAIRO_STATUS_NO_MEMORY) {
        throw std::bad_alloc();
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        throw Error(fmt::format("Cannot read '{}': the SVG document cannot be drawn ({}).", path,
                                cairo_status_to_string(status)));
    }
}

// Straight RGBA bytes to cairo's premultiplied native-endian ARGB words, in place.
void premultiply(Image& image) {
    std::uint8_t* p = image.pixels.data();
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const std::uint32_t a = p[i + 3];
        const auto times_alpha = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        const std::uint32_t word =
            a << 24 | times_alpha(p[i]) << 16 | times_alpha(p[i + 1]) << 8 | times_alpha(p[i + 2]);
        std::memcpy(p + i, &word, 4);
    }
}

// cairo's words back to straight RGBA, rounded as cairo's own PNG writer rounds.
void unpremultiply(Image& image) {
    std::uint8_t* p = image.pixels.data();
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, p + i, 4);
        const std::uint32_t a = word >> 24;
        const auto straight = [a](std::uint32_t c) {
            return static_cast<std::uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a);
        };
        p[i] = straight((word >> 16) & 0xff);
        p[i + 1] = straight((word >> 8) & 0xff);
        p[i + 2] = straight(word & 0xff);
        p[i + 3] = static_cast<std::uint8_t>(a);
    }
}

}  // namespace

struct VectorDocument::Handle {
    RsvgHandle* handle = nullptr;
    ~Handle() {
        if (handle != nullptr) {
            g_object_unref(handle);
        }
    }
};

VectorDocument::~VectorDocument() = default;

bool is_gzip(std::string_view bytes) {
    return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

bool looks_like_svg(std::string_view text) {
    if (text.substr(0, 3) == "\xef\xbb\xbf") {
        text.remove_prefix(3);
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_xml_space(text[pos])) {
            ++pos;
        } else if (text.substr(pos, 2) == "<?") {
            pos = after(text, pos, "?>");
        } else if (text.substr(pos, 4) == "<!--") {
            pos = after(text, pos, "-->");
        } else if (text.substr(pos, 9) == "<!DOCTYPE") {
            pos = after_doctype(text, pos);
        } else {
            break;
        }
    }
    if (pos >= text.size() || text[pos] != '<') {
        return false;
    }
    const std::size_t name_end = text.find_first_of(" \t\r\n/>", pos + 1);
    if (name_end == std::string_view::npos) {
        return false;
    }
    std::string_view name = text.substr(pos + 1, name_end - pos - 1);
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
        name.remove_prefix(colon + 1);
    }
    return name == "svg";
}

int whole_pixels(double length) {
    return static_cast<int>(std::clamp(std::round(length), 1.0, double{INT_MAX / 8}));
}

std::shared_ptr<const VectorDocument> VectorDocument::parse(std::string_view bytes,
                                                            const std::string& path,
                                                            const std::stop_token& stop) {
    std::string text;
    if (is_gzip(bytes)) {
        text = unpacked(bytes, stop);
        bytes = text;
    }
    if (!looks_like_svg(bytes)) {
        throw UnreadableImage(
            "the content is not a BMP, GIF, ICO, JPEG, PNG, SVG, TIFF or WebP image");
    }
    if (start_tags(bytes, MAX_ELEMENTS) > MAX_ELEMENTS) {
        throw UnreadableImage(
            fmt::format("the SVG document has more than {} elements", MAX_ELEMENTS));
    }
    throw_if_stopped(stop);

    GCancellable* cancellable = g_cancellable_new();
    GInputStream* stream = g_memory_input_stream_new_from_data(
        bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    GError* error = nullptr;
    RsvgHandle* rsvg = nullptr;
    {
        const std::stop_callback cancel(stop, [cancellable] { g_cancellable_cancel(cancellable); });
        // No base file: relative and file: references resolve to nothing.
        rsvg = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE,
                                                cancellable, &error);
    }
    g_object_unref(stream);
    g_object_unref(cancellable);
    if (rsvg == nullptr) {
        const std::string reason =
            error != nullptr ? one_line(xml_reason(error->message)) : std::string();
        if (error != nullptr) {
            g_error_free(error);
        }
        throw_if_stopped(stop);
        throw UnreadableImage(reason.empty() ? std::string("the SVG document cannot be read")
                                             : "the SVG document cannot be read: " + reason);
    }

    std::shared_ptr<VectorDocument> document(new VectorDocument());
    document->handle_ = std::make_unique<Handle>();
    document->handle_->handle = rsvg;
    document->path_ = path;
    rsvg_handle_set_dpi(rsvg, 96);

    gboolean has_width = FALSE;
    gboolean has_height = FALSE;
    gboolean has_viewbox = FALSE;
    RsvgLength width{};
    RsvgLength height{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(rsvg, &has_width, &width, &has_height, &height,
                                         &has_viewbox, &viewbox);
    double pixel_width = 0;
    double pixel_height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(rsvg, &pixel_width, &pixel_height) == FALSE) {
        // A size in percentages (or none) is relative to a viewport the document does not have:
        // the viewBox gives the picture instead, one unit a pixel.
        if (has_viewbox == FALSE) {
            throw UnreadableImage(
                "the SVG document gives neither its width and height nor a viewBox");
        }
        pixel_width = viewbox.width;
        pixel_height = viewbox.height;
    }
    if (!std::isfinite(pixel_width) || !std::isfinite(pixel_height) || pixel_width <= 0 ||
        pixel_height <= 0) {
        throw UnreadableImage("the SVG document has no area to draw");
    }
    document->width_ = pixel_width;
    document->height_ = pixel_height;
    return document;
}

void VectorDocument::draw(Image& canvas, const Placement& placement, const Placement& clip,
                          const std::stop_token& stop) const {
    const std::lock_guard lock(mutex_);
    throw_if_stopped(stop);
    // What librsvg refuses to draw at one size it refuses at every size (its limits count
    // elements, not pixels): the other sizes fail at once instead of drawing up to the limit again.
    if (!failure_.empty()) {
        throw Error(failure_);
    }
    premultiply(canvas);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        canvas.pixels.data(), CAIRO_FORMAT_ARGB32, canvas.width, canvas.height, canvas.width * 4);
    cairo_t* cairo = cairo_create(surface);
    cairo_rectangle(cairo, clip.x, clip.y, clip.width, clip.height);
    cairo_clip(cairo);
    cairo_translate(cairo, placement.x, placement.y);
    cairo_scale(cairo, placement.width / width_, placement.height / height_);
    const RsvgRectangle viewport{0, 0, width_, height_};
    GError* error = nullptr;
    const bool drawn =
        rsvg_handle_render_document(handle_->handle, cairo, &viewport, &error) != FALSE;
    const cairo_status_t status = cairo_status(cairo);
    cairo_destroy(cairo);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    unpremultiply(canvas);
    if (!drawn) {
        const std::string reason = error != nullptr ? one_line(error->message) : std::string();
        if (error != nullptr) {
            g_error_free(error);
        }
        failure_ = fmt::format("Cannot read '{}': the SVG document cannot be drawn{}.", path_,
                               reason.empty() ? std::string() : ": " + reason);
        throw Error(failure_);
    }
    check_cairo(status, path_);
    throw_if_stopped(stop);
}

Image whole_drawing(const VectorDocument& document, const std::stop_token& stop) {
    int width = whole_pixels(document.width());
    int height = whole_pixels(document.height());
    const int longer = std::max(width, height);
    if (longer > VECTOR_PICTURE_MAX_SIDE) {
        const auto reduced = [longer](int side) {
            return std::max(1, static_cast<int>(std::lround(static_cast<double>(side) *
                                                            VECTOR_PICTURE_MAX_SIDE / longer)));
        };
        width = reduced(width);
        height = reduced(height);
    }
    Image canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    const Placement whole{0, 0, static_cast<double>(width), static_cast<double>(height)};
    document.draw(canvas, whole, whole, stop);
    return canvas;
}

}  // namespace brimvane::detail
