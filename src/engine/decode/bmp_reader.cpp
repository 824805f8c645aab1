#include "bmp_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_order.hpp"
#include "decode.hpp"

namespace brimvane::detail {
namespace {

constexpr std::size_t FILE_HEADER_SIZE = 14;
constexpr std::uint32_t CORE_HEADER_SIZE = 12;  // the oldest header: 16-bit sizes, 3-byte colours
constexpr std::uint32_t INFO_HEADER_SIZE = 40;
constexpr std::uint32_t OS2_HEADER_SIZE = 64;  // its compression numbers beyond 2 mean other things

enum Compression : std::uint32_t {
    uncompressed = 0,
    rle8 = 1,
    rle4 = 2,
    bit_fields = 3,
    alpha_bit_fields = 6,
};

[[noreturn]] void damaged() {
    throw UnreadableImage(DAMAGED);
}

[[noreturn]] void unsupported(std::string_view what) {
    throw UnreadableImage("it is a kind of BMP this program does not read (" + std::string(what) +
                          ")");
}

void need(std::string_view bytes, std::uint64_t end) {
    if (end > bytes.size()) {
        damaged();
    }
}

// One colour channel of a bit-field layout: where it sits and how many levels it has.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t channel_mask) : mask(channel_mask) {
        if (mask == 0) {
            return;
        }
        shift = std::countr_zero(mask);
        max = mask >> shift;
        if ((max & (max + 1)) != 0) {
            unsupported("colour masks with gaps");
        }
    }

    bool present() const { return mask != 0; }

    std::uint8_t level(std::uint32_t pixel) const {
        const std::uint64_t value = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
    }
};

// Everything the header and the bytes right after it say about the pixels.
struct Layout {
    std::uint32_t header_size = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool top_down = false;
    std::uint32_t depth = 0;
    std::uint32_t compression = uncompressed;
    std::uint32_t colours_used = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha (bit fields only)
    std::size_t palette_start = 0;         // from the start of the header
    std::uint32_t palette_entry_size = 4;
};

// Reads the header at the start of `dib` (the file header already skipped).
Layout read_layout(std::string_view dib) {
    need(dib, 4);
    Layout layout;
    layout.header_size = read_u32_le(dib, 0);
    const std::uint32_t size = layout.header_size;
    if (size != CORE_HEADER_SIZE && size != INFO_HEADER_SIZE && size != 52 && size != 56 &&
        size != OS2_HEADER_SIZE && size != 108 && size != 124) {
        unsupported("a header of " + std::to_string(size) + " bytes");
    }
    need(dib, size);
    if (size == CORE_HEADER_SIZE) {
        layout.width = read_u16_le(dib, 4);
        layout.height = read_u16_le(dib, 6);
        layout.depth = read_u16_le(dib, 10);
        layout.palette_entry_size = 3;
    } else {
        const auto width = static_cast<std::int32_t>(read_u32_le(dib, 4));
        const auto height = static_cast<std::int32_t>(read_u32_le(dib, 8));
        if (width <= 0) {
            damaged();
        }
        layout.width = static_cast<std::uint64_t>(width);
        layout.top_down = height < 0;
        layout.height = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height)
                                                              : static_cast<std::int64_t>(height));
        layout.depth = read_u16_le(dib, 14);
        layout.compression = read_u32_le(dib, 16);
        layout.colours_used = read_u32_le(dib, 32);
    }
    if (layout.width == 0 || layout.height == 0 || layout.height > INT32_MAX) {
        damaged();
    }
    layout.palette_start = size;

    const std::uint32_t c = layout.compression;
    const std::uint32_t depth = layout.depth;
    const bool known = c == uncompressed ? (depth == 1 || depth == 4 || depth == 8 || depth == 16 ||
                                            depth == 24 || depth == 32)
                       : c == rle8       ? depth == 8
                       : c == rle4       ? depth == 4
                       : c == bit_fields || c == alpha_bit_fields
                           ? (depth == 16 || depth == 32) && size != OS2_HEADER_SIZE
                           : false;
    if (!known) {
        unsupported(std::to_string(depth) + " bits per pixel with compression " +
                    std::to_string(c));
    }
    if ((c == rle8 || c == rle4) && layout.top_down) {
        damaged();
    }
    if (c == bit_fields || c == alpha_bit_fields) {
        // The masks follow a 40-byte header; later headers hold them.
        const std::size_t count = c == alpha_bit_fields || size >= 56 ? 4 : 3;
        const std::size_t at = INFO_HEADER_SIZE;
        need(dib, at + 4 * count);
        for (std::size_t i = 0; i < count; ++i) {
            layout.masks[i] = read_u32_le(dib, at + 4 * i);
        }
        if (size == INFO_HEADER_SIZE) {
            layout.palette_start += 4 * count;
        }
    }
    return layout;
}

std::uint64_t row_bytes(std::uint64_t width, std::uint32_t depth) {
    return (width * depth + 31) / 32 * 4;
}

// The number of colour table entries the header announces (none above 8 bits per pixel).
std::size_t palette_size(const Layout& layout) {
    if (layout.depth > 8) {
        return 0;
    }
    const std::size_t most = std::size_t{1} << layout.depth;
    return layout.colours_used == 0 ? most : std::min<std::size_t>(layout.colours_used, most);
}

// The colour table: `available` bytes of it are there to read.
std::vector<std::array<std::uint8_t, 4>> read_palette(std::string_view dib, const Layout& layout,
                                                      std::size_t available) {
    std::vector<std::array<std::uint8_t, 4>> palette;
    if (layout.depth > 8) {
        return palette;
    }
    const std::size_t count =
        std::min<std::size_t>(palette_size(layout), available / layout.palette_entry_size);
    need(dib, layout.palette_start + count * layout.palette_entry_size);
    palette.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = layout.palette_start + i * layout.palette_entry_size;
        palette.push_back({static_cast<std::uint8_t>(byte_at(dib, at + 2)),
                           static_cast<std::uint8_t>(byte_at(dib, at + 1)),
                           static_cast<std::uint8_t>(byte_at(dib, at)), 255});
    }
    return palette;
}

// A rectangle of the picture, rows counted from the top.
struct Rectangle {
    std::uint64_t left = 0;
    std::uint64_t top = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The pixels of the rectangle `written` of the picture `layout` describes.
class Canvas {
  public:
    Canvas(const Layout& layout, std::vector<std::array<std::uint8_t, 4>> palette)
        : Canvas(layout, std::move(palette), {0, 0, layout.width, layout.height}) {}

    Canvas(const Layout& layout, std::vector<std::array<std::uint8_t, 4>> palette,
           const Rectangle& written)
        : height_(layout.height),
          top_down_(layout.top_down),
          written_(written),
          palette_(std::move(palette)) {
        check_pixel_budget(layout.width, layout.height);
        image_.width = static_cast<int>(written_.width);
        image_.height = static_cast<int>(written_.height);
        // Pixels a run-length stream skips stay transparent.
        image_.pixels.assign(static_cast<std::size_t>(written_.width * written_.height * 4), 0);
    }

    // The pixel at column x of stored row `row` (rows counted in storage order); it must lie in
    // the written rectangle.
    std::uint8_t* at(std::uint64_t x, std::uint64_t row) {
        const std::uint64_t y = top_down_ ? row : height_ - 1 - row;
        return image_.pixels.data() +
               ((y - written_.top) * written_.width + (x - written_.left)) * 4;
    }

    void put_index(std::uint64_t x, std::uint64_t row, std::uint32_t index) {
        if (index >= palette_.size()) {
            damaged();
        }
        const auto& colour = palette_[index];
        std::copy(colour.begin(), colour.end(), at(x, row));
    }

    Image& image() { return image_; }

  private:
    std::uint64_t height_;
    bool top_down_;
    Rectangle written_;
    std::vector<std::array<std::uint8_t, 4>> palette_;
    Image image_;
};

// True when every pixel's alpha is zero: a fourth byte the writer left unused.
bool alpha_unused(const Image& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] != 0) {
            return false;
        }
    }
    return true;
}

void make_opaque(Image& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 255;
    }
}

// Uncompressed and bit-field rows starting at `pixels`. Returns true when the pixels carried an
// alpha channel of their own.
bool decode_rows(std::string_view pixels, const Layout& layout, Canvas& canvas) {
    const std::uint64_t stride = row_bytes(layout.width, layout.depth);
    need(pixels, stride * layout.height);
    std::array<std::uint32_t, 4> masks = layout.masks;
    if (layout.compression == uncompressed && layout.depth == 16) {
        masks = {0x7c00, 0x03e0, 0x001f, 0};
    }
    const bool fields = layout.depth == 16 || (layout.compression != uncompressed);
    const Channel red(masks[0]);
    const Channel green(masks[1]);
    const Channel blue(masks[2]);
    const Channel alpha(masks[3]);
    for (std::uint64_t row = 0; row < layout.height; ++row) {
        const std::size_t start = static_cast<std::size_t>(row * stride);
        for (std::uint64_t x = 0; x < layout.width; ++x) {
            if (layout.depth <= 8) {
                const std::uint64_t bit = x * layout.depth;
                const std::uint32_t byte = byte_at(pixels, start + bit / 8);
                const std::uint32_t shift = 8 - layout.depth - bit % 8;
                canvas.put_index(x, row, (byte >> shift) & ((1U << layout.depth) - 1));
                continue;
            }
            std::uint8_t* out = canvas.at(x, row);
            const std::size_t at = start + static_cast<std::size_t>(x * (layout.depth / 8));
            if (fields) {
                const std::uint32_t value =
                    layout.depth == 16 ? read_u16_le(pixels, at) : read_u32_le(pixels, at);
                out[0] = red.present() ? red.level(value) : 0;
                out[1] = green.present() ? green.level(value) : 0;
                out[2] = blue.present() ? blue.level(value) : 0;
                out[3] = alpha.present() ? alpha.level(value) : 255;
            } else {
                out[0] = static_cast<std::uint8_t>(byte_at(pixels, at + 2));
                out[1] = static_cast<std::uint8_t>(byte_at(pixels, at + 1));
                out[2] = static_cast<std::uint8_t>(byte_at(pixels, at));
                out[3] =
                    layout.depth == 32 ? static_cast<std::uint8_t>(byte_at(pixels, at + 3)) : 255;
            }
        }
    }
    return layout.depth == 32 && (!fields || alpha.present());
}

// An RLE8 or RLE4 stream. It must end with its end-of-bitmap code; runs and moves must stay
// inside the picture.
// `put(x, row, index)` receives every pixel the stream codes; the stream is checked whole on the
// way, so a first pass with a `put` that only checks the index can refuse a damaged stream before
// any pixel memory exists.
template <typename Put>
void decode_run_lengths(std::string_view stream, const Layout& layout, const Put& put) {
    const bool nibbles = layout.compression == rle4;
    const auto index_of = [nibbles](std::uint32_t byte, std::uint64_t i) {
        return nibbles ? (i % 2 == 0 ? byte >> 4 : byte & 0x0fU) : byte;
    };
    std::uint64_t x = 0;
    std::uint64_t row = 0;
    std::size_t pos = 0;
    for (;;) {
        need(stream, pos + 2);
        const std::uint32_t count = byte_at(stream, pos);
        const std::uint32_t code = byte_at(stream, pos + 1);
        pos += 2;
        if (count > 0) {  // `count` pixels from the one byte `code`
            if (row >= layout.height || x + count > layout.width) {
                damaged();
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                put(x++, row, index_of(code, i));
            }
        } else if (code == 0) {  // end of row
            x = 0;
            if (++row > layout.height) {
                damaged();
            }
        } else if (code == 1) {  // end of bitmap
            return;
        } else if (code == 2) {  // move right and up
            need(stream, pos + 2);
            x += byte_at(stream, pos);
            row += byte_at(stream, pos + 1);
            pos += 2;
            if (x > layout.width || row > layout.height) {
                damaged();
            }
        } else {  // `code` pixels stored literally, padded to a whole 16-bit word
            const std::size_t bytes = nibbles ? (code + 1) / 2 : code;
            need(stream, pos + bytes);
            if (row >= layout.height || x + code > layout.width) {
                damaged();
            }
            for (std::uint32_t i = 0; i < code; ++i) {
                put(x++, row, index_of(byte_at(stream, pos + (nibbles ? i / 2 : i)), i));
            }
            pos += bytes + bytes % 2;
        }
    }
}

}  // namespace

std::uint64_t run_length_reach(std::uint64_t stream_bytes) {
    // A run codes at most 255 pixels in 2 bytes, so no stream of runs fills more than 128 pixels
    // a byte; only moves over pixels left untouched go further. Past a picture's worth of memory
    // that costs little anyway (4096 x 4096), the written rectangle must be backed by a byte of
    // data for every 1024 pixels, eight times what the densest runs fill.
    constexpr std::uint64_t PIXELS_PER_BYTE = 1024;
    constexpr std::uint64_t ALWAYS_WITHIN_REACH = std::uint64_t{4096} * 4096;
    return std::max(ALWAYS_WITHIN_REACH, stream_bytes * PIXELS_PER_BYTE);
}

PlacedImage read_bmp(std::string_view file) {
    need(file, FILE_HEADER_SIZE);
    if (file.substr(0, 2) != "BM") {
        damaged();
    }
    const std::uint32_t pixel_offset = read_u32_le(file, 10);
    const std::string_view dib = file.substr(FILE_HEADER_SIZE);
    const Layout layout = read_layout(dib);
    if (pixel_offset < FILE_HEADER_SIZE + layout.palette_start || pixel_offset > file.size()) {
        damaged();
    }
    const std::size_t pixels_in_dib = pixel_offset - FILE_HEADER_SIZE;
    auto palette = read_palette(dib, layout, pixels_in_dib - layout.palette_start);
    const std::string_view pixels = dib.substr(pixels_in_dib);
    check_pixel_budget(layout.width, layout.height);
    const bool run_lengths = layout.compression == rle8 || layout.compression == rle4;
    Rectangle written{0, 0, layout.width, layout.height};
    // Damage is found before the picture's memory is taken: a small file claiming a large picture
    // costs nothing. A run-length stream's first pass also finds the rectangle it writes, which is
    // all the memory the picture then takes.
    if (run_lengths) {
        std::uint64_t left = layout.width;
        std::uint64_t right = 0;
        std::uint64_t first_row = layout.height;
        std::uint64_t last_row = 0;
        decode_run_lengths(pixels, layout,
                           [&](std::uint64_t x, std::uint64_t row, std::uint32_t index) {
                               if (index >= palette.size()) {
                                   damaged();
                               }
                               left = std::min(left, x);
                               right = std::max(right, x + 1);
                               first_row = std::min(first_row, row);
                               last_row = std::max(last_row, row);
                           });
        written = {};
        if (left < right) {
            // Rows are stored bottom-up.
            written = {left, layout.height - 1 - last_row, right - left, last_row - first_row + 1};
        }
        if (written.width * written.height > run_length_reach(pixels.size())) {
            throw UnreadableImage(
                "its " + std::to_string(pixels.size()) + " bytes of run-length data reach over " +
                std::to_string(written.width) + "x" + std::to_string(written.height) +
                " pixels, far more than such data fills");
        }
    } else {
        need(pixels, row_bytes(layout.width, layout.depth) * layout.height);
    }
    Canvas canvas(layout, std::move(palette), written);
    if (run_lengths) {
        decode_run_lengths(pixels, layout,
                           [&canvas](std::uint64_t x, std::uint64_t row, std::uint32_t index) {
                               canvas.put_index(x, row, index);
                           });
    } else if (decode_rows(pixels, layout, canvas) && alpha_unused(canvas.image())) {
        make_opaque(canvas.image());
    }
    PlacedImage bitmap;
    bitmap.image = std::move(canvas.image());
    bitmap.width = static_cast<int>(layout.width);
    bitmap.height = static_cast<int>(layout.height);
    bitmap.left = static_cast<int>(written.left);
    bitmap.top = static_cast<int>(written.top);
    return bitmap;
}

BitmapShape icon_bitmap_shape(std::string_view entry) {
    need(entry, 16);
    const std::uint32_t header_size = read_u32_le(entry, 0);
    const auto width = static_cast<std::int32_t>(read_u32_le(entry, 4));
    const auto height = static_cast<std::int32_t>(read_u32_le(entry, 8));
    // The stored height covers the colour rows and the mask rows.
    if (header_size < INFO_HEADER_SIZE || width <= 0 || height <= 0 || height % 2 != 0) {
        damaged();
    }
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) / 2,
            read_u16_le(entry, 14)};
}

Image read_icon_bitmap(std::string_view entry) {
    const BitmapShape shape = icon_bitmap_shape(entry);
    Layout layout = read_layout(entry);
    if (layout.compression != uncompressed) {
        unsupported("a compressed icon bitmap");
    }
    layout.height = shape.height;
    check_pixel_budget(layout.width, layout.height);
    const std::uint64_t colour_bytes = row_bytes(layout.width, layout.depth) * layout.height;
    const std::uint64_t mask_stride = row_bytes(layout.width, 1);
    // The colour table sits right after the header; the colour rows follow it.
    const std::size_t palette_bytes = palette_size(layout) * layout.palette_entry_size;
    // The colour rows and the mask must all be there before the picture's memory is taken.
    need(entry, layout.palette_start + palette_bytes + colour_bytes + mask_stride * layout.height);
    Canvas canvas(layout, read_palette(entry, layout, palette_bytes));
    const std::string_view pixels = entry.substr(layout.palette_start + palette_bytes);
    const bool own_alpha = decode_rows(pixels, layout, canvas);
    Image& image = canvas.image();

    // The mask decides transparency unless the pixels carry a real alpha channel (it is part of
    // every entry all the same: an entry without it has been cut short).
    const std::string_view mask = pixels.substr(static_cast<std::size_t>(colour_bytes));
    if (own_alpha && !alpha_unused(image)) {
        return std::move(image);
    }
    for (std::uint64_t row = 0; row < layout.height; ++row) {
        for (std::uint64_t x = 0; x < layout.width; ++x) {
            const std::uint32_t byte =
                byte_at(mask, static_cast<std::size_t>(row * mask_stride + x / 8));
            const bool transparent = ((byte >> (7 - x % 8)) & 1U) != 0;
            canvas.at(x, row)[3] = transparent ? 0 : 255;
        }
    }
    return std::move(image);
}

}  // namespace brimvane::detail
