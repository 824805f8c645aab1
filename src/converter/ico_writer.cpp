/*
 * Builds ICO files in memory and reads them back. encode_ico checks its input, prepares the data
 * of each entry (PNG for a side of 256, a raw bitmap for smaller ones), then writes the directory
 * and after it the data in the same order. decode_ico walks the directory and passes each entry to
 * the PNG or the bitmap decoder, depending on its first bytes. Images hold RGBA rows from the top
 * down, so both bitmap functions swap red with blue and reverse the row order.
 */
#include "ico_writer.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "byte_order.hpp"
#include "png_encoder.hpp"

namespace brimvane {
namespace {

using detail::append_u16_le;
using detail::append_u32_le;
using detail::append_u8;
using detail::PNG_SIGNATURE;
using detail::read_u16_le;
using detail::read_u32_le;

constexpr std::size_t DIRECTORY_HEADER_SIZE = 6;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 16;
constexpr std::size_t BITMAP_HEADER_SIZE = 40;
constexpr int MAX_ENTRY_SIZE = 256;
constexpr std::uint16_t ICON_TYPE = 1;
constexpr std::uint16_t BITS_PER_PIXEL = 32;

// --- bitmap entries -----------------------------------------------------------------------------

// Each row of the 1-bit AND mask is padded to a whole number of 32-bit words.
std::size_t mask_row_bytes(std::size_t width) {
    // One bit per pixel: a width of 48 gives (48 + 31) / 32 = 2 words, so 8 bytes, of which 6
    // carry pixels.
    return (width + 31) / 32 * 4;
}

void check_entry(const Image& entry) {
    if (entry.width != entry.height || entry.width < 1 || entry.width > MAX_ENTRY_SIZE) {
        throw InvalidValue("An ICO entry must be a square of 1 to 256 pixels, not " +
                           std::to_string(entry.width) + "x" + std::to_string(entry.height));
    }
    // bitmap_entry walks the pixels through bare pointers, so a shorter buffer would be read past
    // its end.
    if (entry.pixels.size() != static_cast<std::size_t>(entry.width) * entry.height * 4) {
        throw InvalidValue("Image pixel data does not match its size");
    }
}

// A 32-bit BI_RGB bitmap: header, BGRA rows bottom-up, then the AND mask rows bottom-up with a set
// bit for every fully transparent pixel (readers that ignore alpha use the mask instead).
std::string bitmap_entry(const Image& image) {
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    // A 32x32 image has 4096 bytes of colour and 4 * 32 = 128 of mask, which makes 4264 with the
    // header.
    const std::size_t color_bytes = width * height * 4;
    const std::size_t mask_bytes = mask_row_bytes(width) * height;

    std::string out;
    out.reserve(BITMAP_HEADER_SIZE + color_bytes + mask_bytes);
    append_u32_le(out, BITMAP_HEADER_SIZE);
    append_u32_le(out, static_cast<std::uint32_t>(width));
    append_u32_le(out, static_cast<std::uint32_t>(height * 2));  // colour rows and mask rows
    append_u16_le(out, 1);                                       // planes
    append_u16_le(out, BITS_PER_PIXEL);
    append_u32_le(out, 0);  // BI_RGB: uncompressed
    append_u32_le(out, static_cast<std::uint32_t>(color_bytes + mask_bytes));
    append_u32_le(out, 0);  // horizontal resolution
    append_u32_le(out, 0);  // vertical resolution
    append_u32_le(out, 0);  // colours used
    append_u32_le(out, 0);  // important colours

    // Testing y before the decrement runs the body for height - 1 down to 0, so the unsigned index
    // never wraps inside it.
    for (std::size_t y = height; y-- > 0;) {
        const std::uint8_t* pixel = image.pixels.data() + y * width * 4;
        for (std::size_t x = 0; x < width; ++x, pixel += 4) {
            append_u8(out, pixel[2]);
            append_u8(out, pixel[1]);
            append_u8(out, pixel[0]);
            append_u8(out, pixel[3]);
        }
    }
    for (std::size_t y = height; y-- > 0;) {
        std::string mask_row(mask_row_bytes(width), '\0');
        const std::uint8_t* pixel = image.pixels.data() + y * width * 4;
        for (std::size_t x = 0; x < width; ++x, pixel += 4) {
            if (pixel[3] == 0) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
                // Padding bits stay 0.
                mask_row[x / 8] = static_cast<char>(mask_row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out.append(mask_row);
    }
    return out;
}

// The dimensions come from the bitmap's own header; those in the ICO directory are not consulted.
// Unlike encode_ico, this accepts images that are not square.
Image decode_bitmap_entry(std::string_view data) {
    if (data.size() < BITMAP_HEADER_SIZE) {
        throw Error("ICO bitmap header is truncated");
    }
    const std::uint32_t header_size = read_u32_le(data, 0);
    const auto width = static_cast<std::int32_t>(read_u32_le(data, 4));
    const auto double_height = static_cast<std::int32_t>(read_u32_le(data, 8));
    const std::uint32_t bit_count = read_u16_le(data, 14);
    const std::uint32_t compression = read_u32_le(data, 16);
    // A header longer than 40 bytes is accepted and its extra fields are skipped, since the pixels
    // are taken from header_size on. The upper bound keeps the later subtraction from data.size()
    // from wrapping.
    if (header_size < BITMAP_HEADER_SIZE || header_size > data.size()) {
        throw Error("ICO bitmap header is malformed");
    }
    if (bit_count != BITS_PER_PIXEL || compression != 0) {
        throw Error("Unsupported ICO entry: only PNG and 32-bit bitmaps can be read");
    }
    // The stored height counts colour and mask rows together, so it must be even: 64 means an
    // image 32 pixels high. Negative heights are refused as well, and the limits bound the
    // allocation below.
    if (width < 1 || width > MAX_ENTRY_SIZE || double_height < 2 || double_height % 2 != 0 ||
        double_height / 2 > MAX_ENTRY_SIZE) {
        throw Error("ICO bitmap size is invalid");
    }

    Image image;
    image.width = width;
    image.height = double_height / 2;
    const auto row_bytes = static_cast<std::size_t>(width) * 4;
    const auto height = static_cast<std::size_t>(image.height);
    // The mask must be present although its bits are never read, so an entry cut off after its
    // colour rows counts as truncated.
    const std::size_t needed =
        row_bytes * height + mask_row_bytes(static_cast<std::size_t>(width)) * height;
    if (needed > data.size() - header_size) {
        throw Error("ICO bitmap data is truncated");
    }
    // The alpha channel decides transparency; the AND mask only repeats it for old readers.
    image.pixels.resize(row_bytes * height);
    const char* bgra = data.data() + header_size;
    // The first stored row is the bottom one, so filling starts at the last row of the image while
    // bgra only moves forwards.
    for (std::size_t y = height; y-- > 0;) {
        std::uint8_t* pixel = image.pixels.data() + y * row_bytes;
        for (std::size_t x = 0; x < row_bytes; x += 4, bgra += 4) {
            pixel[x] = static_cast<std::uint8_t>(bgra[2]);
            pixel[x + 1] = static_cast<std::uint8_t>(bgra[1]);
            pixel[x + 2] = static_cast<std::uint8_t>(bgra[0]);
            pixel[x + 3] = static_cast<std::uint8_t>(bgra[3]);
        }
    }
    return image;
}

}  // namespace

// When png_256 is not empty, it is copied as it stands for every entry with a side of 256, so the
// caller must pass the PNG form of that same image. With an empty one the entry is encoded here.
std::string encode_ico(const std::vector<Image>& entries, std::string_view png_256) {
    if (entries.empty()) {
        throw InvalidValue("An ICO file needs at least one image");
    }
    if (entries.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw InvalidValue("Too many images for one ICO file");
    }
    for (const Image& entry : entries) {
        check_entry(entry);
    }

    // All the data is built before the directory is written, because each directory entry states
    // the size and offset of its data.
    std::vector<std::string> data;
    data.reserve(entries.size());
    for (const Image& entry : entries) {
        // Vista-era readers and later take PNG for the 256 entry, where a bitmap would be 256 KiB.
        if (entry.width != MAX_ENTRY_SIZE) {
            data.push_back(bitmap_entry(entry));
        } else {
            data.push_back(png_256.empty() ? encode_png(entry) : std::string(png_256));
        }
    }

    std::string out;
    append_u16_le(out, 0);  // reserved
    append_u16_le(out, ICON_TYPE);
    append_u16_le(out, static_cast<std::uint32_t>(entries.size()));
    // The data starts right after the whole directory: with three images the first offset is 6 +
    // 16 * 3 = 54.
    std::uint64_t offset = DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto side = static_cast<std::uint32_t>(entries[i].width);
        append_u8(out, side == MAX_ENTRY_SIZE ? 0 : side);  // a side of 256 is written as 0
        append_u8(out, side == MAX_ENTRY_SIZE ? 0 : side);
        append_u8(out, 0);      // colour count: no palette
        append_u8(out, 0);      // reserved
        append_u16_le(out, 1);  // planes
        append_u16_le(out, BITS_PER_PIXEL);
        append_u32_le(out, static_cast<std::uint32_t>(data[i].size()));
        // The sum is kept in 64 bits and tested before it is narrowed, so an entry that would
        // start beyond the 32-bit range throws instead of getting a wrapped offset.
        if (offset > std::numeric_limits<std::uint32_t>::max()) {
            throw InvalidValue("Too much image data for one ICO file");
        }
        append_u32_le(out, static_cast<std::uint32_t>(offset));
        offset += data[i].size();
    }
    // After the loop, offset has passed the last entry and equals the size of the finished file.
    out.reserve(offset);
    for (const std::string& entry_data : data) {
        out.append(entry_data);
    }
    return out;
}

std::vector<Image> decode_ico(std::string_view bytes) {
    if (bytes.size() < DIRECTORY_HEADER_SIZE) {
        throw Error("ICO data is truncated");
    }
    // Cursor files share this layout but carry type 2, so they are refused here.
    if (read_u16_le(bytes, 0) != 0 || read_u16_le(bytes, 2) != ICON_TYPE) {
        throw Error("Not an ICO file");
    }
    const std::size_t count = read_u16_le(bytes, 4);
    if (count == 0) {
        throw Error("ICO file holds no images");
    }
    const std::size_t directory_end = DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * count;
    if (directory_end > bytes.size()) {
        throw Error("ICO directory is truncated");
    }

    std::vector<Image> images;
    images.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * i;
        const std::size_t size = read_u32_le(bytes, entry + 8);
        const std::size_t offset = read_u32_le(bytes, entry + 12);
        // The order matters: once offset is known to lie within the file, bytes.size() - offset
        // cannot wrap, and no sum of offset and size is needed. In a file of 100 bytes, offset 90
        // with size 20 fails because only 10 bytes remain.
        if (offset < directory_end || offset > bytes.size() || size > bytes.size() - offset) {
            throw Error("ICO entry " + std::to_string(i + 1) + " lies outside the file");
        }
        const std::string_view data = bytes.substr(offset, size);
        // The signature decides the format whatever side the directory states, so a PNG entry
        // smaller than 256 is read too.
        images.push_back(data.starts_with(PNG_SIGNATURE) ? decode_png(data)
                                                         : decode_bitmap_entry(data));
    }
    return images;
}

}  // namespace brimvane
