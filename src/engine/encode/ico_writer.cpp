/*
 * Builds an ICO file in memory from square RGBA images. Every image is checked before the first is
 * encoded, and every one is encoded before the directory is written, because the directory states
 * the size and offset of data that follows it. Smaller images become bitmaps with a mask here,
 * while those of 256 pixels take the caller's PNG or are encoded on the spot. One index stands for
 * the same image in the input, the encoded data and the directory, so the order must not change
 * between these steps.
 */
#include "ico_writer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "brimvane/errors.hpp"
#include "common/byte_order.hpp"
#include "engine/encode/png/png_encoder.hpp"
#include "ico_format.hpp"

namespace brimvane {
namespace {

using detail::append_u16_le;
using detail::append_u32_le;
using detail::append_u8;
using detail::Bytes;
using detail::ICO_BITMAP_HEADER_SIZE;
using detail::ICO_BITS_PER_PIXEL;
using detail::ICO_DIRECTORY_ENTRY_SIZE;
using detail::ICO_DIRECTORY_HEADER_SIZE;
using detail::ICO_ICON_TYPE;
using detail::ico_mask_row_bytes;
using detail::ICO_MAX_ENTRY_SIZE;

// --- bitmap entries -----------------------------------------------------------------------------

void check_entry(const Image& entry) {
    if (entry.width != entry.height || entry.width < 1 || entry.width > ICO_MAX_ENTRY_SIZE) {
        throw InvalidValue("An ICO entry must be a square of 1 to 256 pixels, not " +
                           std::to_string(entry.width) + "x" + std::to_string(entry.height));
    }
    // bitmap_entry walks the pixels by pointer with no bounds check of its own, so the buffer must
    // hold exactly four bytes a pixel: 9216 for 48 x 48.
    if (entry.pixels.size() != static_cast<std::size_t>(entry.width) * entry.height * 4) {
        throw InvalidValue("Image pixel data does not match its size");
    }
}

// A 32-bit BI_RGB bitmap: header, BGRA rows bottom-up, then the AND mask rows bottom-up with a set
// bit for every fully transparent pixel (readers that ignore alpha use the mask instead).
std::string bitmap_entry(const Image& image) {
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    const std::size_t color_bytes = width * height * 4;
    // A 48-pixel mask row takes 48 bits, padded to 8 bytes, so the mask is 384 bytes and the whole
    // entry 40 + 9216 + 384 = 9640.
    const std::size_t mask_bytes = ico_mask_row_bytes(width) * height;

    std::string out;
    out.reserve(ICO_BITMAP_HEADER_SIZE + color_bytes + mask_bytes);
    append_u32_le(out, ICO_BITMAP_HEADER_SIZE);
    append_u32_le(out, static_cast<std::uint32_t>(width));
    append_u32_le(out, static_cast<std::uint32_t>(height * 2));  // colour rows and mask rows
    append_u16_le(out, 1);                                       // planes
    append_u16_le(out, ICO_BITS_PER_PIXEL);
    append_u32_le(out, 0);  // BI_RGB: uncompressed
    append_u32_le(out, static_cast<std::uint32_t>(color_bytes + mask_bytes));
    append_u32_le(out, 0);  // horizontal resolution
    append_u32_le(out, 0);  // vertical resolution
    append_u32_le(out, 0);  // colours used
    append_u32_le(out, 0);  // important colours

    // The test comes before the decrement, so the body sees height - 1 down to 0 and the unsigned
    // counter is never used after it wraps.
    for (std::size_t y = height; y-- > 0;) {
        const std::uint8_t* pixel = image.pixels.data() + y * width * 4;
        for (std::size_t x = 0; x < width; ++x, pixel += 4) {
            // Swaps red and blue: a pixel stored as 10, 20, 30, 255 is written as 30, 20, 10, 255.
            append_u8(out, pixel[2]);
            append_u8(out, pixel[1]);
            append_u8(out, pixel[0]);
            append_u8(out, pixel[3]);
        }
    }
    Bytes mask_row(ico_mask_row_bytes(width));
    for (std::size_t y = height; y-- > 0;) {
        // One buffer serves every row, so it is cleared each time; otherwise bits set for the row
        // below would carry over. The padding bits stay 0 as well.
        std::fill(mask_row.begin(), mask_row.end(), 0);
        const std::uint8_t* pixel = image.pixels.data() + y * width * 4;
        for (std::size_t x = 0; x < width; ++x, pixel += 4) {
            if (pixel[3] == 0) {
                // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
                // An alpha of 1 leaves the bit clear.
                mask_row[x / 8] |= static_cast<std::uint8_t>(0x80U >> (x % 8));
            }
        }
        out.append(mask_row.begin(), mask_row.end());
    }
    return out;
}

}  // namespace

std::string encode_ico(const std::vector<Image>& entries, std::string_view png_256,
                       const std::stop_token& stop) {
    if (entries.empty()) {
        throw InvalidValue("An ICO file needs at least one image");
    }
    // The directory holds the number of entries in 16 bits, so a larger count would be cut off
    // when written.
    if (entries.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw InvalidValue("Too many images for one ICO file");
    }
    for (const Image& entry : entries) {
        check_entry(entry);
    }

    std::vector<std::string> data;
    data.reserve(entries.size());
    for (const Image& entry : entries) {
        // Vista-era readers and later take PNG for the 256 entry, where a bitmap would be 256 KiB.
        if (entry.width != ICO_MAX_ENTRY_SIZE) {
            data.push_back(bitmap_entry(entry));
        } else {
            // The caller's bytes go in as they are, so they must be the PNG of this very entry.
            data.push_back(png_256.empty() ? encode_png(entry, stop) : std::string(png_256));
        }
    }

    std::string out;
    append_u16_le(out, 0);  // reserved
    append_u16_le(out, ICO_ICON_TYPE);
    append_u16_le(out, static_cast<std::uint32_t>(entries.size()));
    // Data starts right after the directory. With two entries the first lies at 6 + 32 = 38; if it
    // is a 16-pixel bitmap of 1128 bytes, the second lies at 1166.
    std::uint64_t offset = ICO_DIRECTORY_HEADER_SIZE + ICO_DIRECTORY_ENTRY_SIZE * entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto side = static_cast<std::uint32_t>(entries[i].width);
        append_u8(out, side == ICO_MAX_ENTRY_SIZE ? 0 : side);  // a side of 256 is written as 0
        append_u8(out, side == ICO_MAX_ENTRY_SIZE ? 0 : side);
        append_u8(out, 0);      // colour count: no palette
        append_u8(out, 0);      // reserved
        append_u16_le(out, 1);  // planes
        append_u16_le(out, ICO_BITS_PER_PIXEL);
        append_u32_le(out, static_cast<std::uint32_t>(data[i].size()));
        // The offset is summed in 64 bits so that one past the 32-bit field is caught here rather
        // than wrapped by the cast below.
        if (offset > std::numeric_limits<std::uint32_t>::max()) {
            throw InvalidValue("Too much image data for one ICO file");
        }
        append_u32_le(out, static_cast<std::uint32_t>(offset));
        offset += data[i].size();
    }
    // By now the offset has moved past the last entry's data, which makes it the length of the
    // whole file.
    out.reserve(offset);
    // The offsets above assume this order and no gaps between entries.
    for (const std::string& entry_data : data) {
        out.append(entry_data);
    }
    return out;
}

namespace detail {

std::vector<int> ico_sizes(const std::vector<int>& sizes) {
    std::vector<int> qualifying;
    // Nothing is sorted or merged: 32, 512, 16, 32 gives 32, 16, 32.
    std::copy_if(sizes.begin(), sizes.end(), std::back_inserter(qualifying),
                 [](int size) { return size <= ICO_MAX_ENTRY_SIZE; });
    return qualifying;
}

}  // namespace detail

}  // namespace brimvane
