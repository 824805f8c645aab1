#include "written_ico_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "brimvane/errors.hpp"
#include "byte_order.hpp"
#include "ico_format.hpp"
#include "written_png_reader.hpp"

namespace brimvane::test {
namespace {

using namespace brimvane::detail;

Image decode_bitmap_entry(std::string_view data) {
    if (data.size() < ICO_BITMAP_HEADER_SIZE) {
        throw Error("ICO bitmap header is truncated");
    }
    const std::uint32_t header_size = read_u32_le(data, 0);
    const auto width = static_cast<std::int32_t>(read_u32_le(data, 4));
    const auto double_height = static_cast<std::int32_t>(read_u32_le(data, 8));
    const std::uint32_t bit_count = read_u16_le(data, 14);
    const std::uint32_t compression = read_u32_le(data, 16);
    if (header_size < ICO_BITMAP_HEADER_SIZE || header_size > data.size()) {
        throw Error("ICO bitmap header is malformed");
    }
    if (bit_count != ICO_BITS_PER_PIXEL || compression != 0) {
        throw Error("Unsupported ICO entry: only PNG and 32-bit bitmaps can be read");
    }
    if (width < 1 || width > ICO_MAX_ENTRY_SIZE || double_height < 2 || double_height % 2 != 0 ||
        double_height / 2 > ICO_MAX_ENTRY_SIZE) {
        throw Error("ICO bitmap size is invalid");
    }

    Image image;
    image.width = width;
    image.height = double_height / 2;
    const auto row_bytes = static_cast<std::size_t>(width) * 4;
    const auto height = static_cast<std::size_t>(image.height);
    const std::size_t needed =
        row_bytes * height + ico_mask_row_bytes(static_cast<std::size_t>(width)) * height;
    if (needed > data.size() - header_size) {
        throw Error("ICO bitmap data is truncated");
    }
    // The alpha channel decides transparency; the AND mask only repeats it for old readers.
    image.pixels.resize(row_bytes * height);
    const char* bgra = data.data() + header_size;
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

std::vector<Image> decode_ico(std::string_view bytes) {
    if (bytes.size() < ICO_DIRECTORY_HEADER_SIZE) {
        throw Error("ICO data is truncated");
    }
    if (read_u16_le(bytes, 0) != 0 || read_u16_le(bytes, 2) != ICO_ICON_TYPE) {
        throw Error("Not an ICO file");
    }
    const std::size_t count = read_u16_le(bytes, 4);
    if (count == 0) {
        throw Error("ICO file holds no images");
    }
    const std::size_t directory_end = ICO_DIRECTORY_HEADER_SIZE + ICO_DIRECTORY_ENTRY_SIZE * count;
    if (directory_end > bytes.size()) {
        throw Error("ICO directory is truncated");
    }

    std::vector<Image> images;
    images.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ICO_DIRECTORY_HEADER_SIZE + ICO_DIRECTORY_ENTRY_SIZE * i;
        const std::size_t size = read_u32_le(bytes, entry + 8);
        const std::size_t offset = read_u32_le(bytes, entry + 12);
        if (offset < directory_end || offset > bytes.size() || size > bytes.size() - offset) {
            throw Error("ICO entry " + std::to_string(i + 1) + " lies outside the file");
        }
        const std::string_view data = bytes.substr(offset, size);
        images.push_back(data.starts_with(PNG_SIGNATURE) ? decode_png(data)
                                                         : decode_bitmap_entry(data));
    }
    return images;
}

}  // namespace brimvane::test
