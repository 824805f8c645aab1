#include "written_png_reader.hpp"

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "brimvane/errors.hpp"
#include "byte_order.hpp"
#include "png_filters.hpp"

namespace brimvane::test {
namespace {

using namespace brimvane::detail;

// Deflate cannot expand data by more than about 1032 to 1; a header promising more pixels than its
// compressed data could hold is rejected before anything is allocated for them.
constexpr std::uint64_t MAX_INFLATE_RATIO = 1100;

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

// Inflates a zlib stream that must yield exactly `size` bytes.
Bytes zlib_decompress(const std::string& data, std::size_t size) {
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) {
        throw Error("Out of memory while setting up the PNG decompressor");
    }
    Bytes out(size);
    const auto result = libdeflate_zlib_decompress(decompressor.get(), data.data(), data.size(),
                                                   out.data(), out.size(), nullptr);
    if (result != LIBDEFLATE_SUCCESS) {
        throw Error("PNG image data is corrupt");
    }
    return out;
}

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

PngHeader parse_ihdr(std::string_view data) {
    if (data.size() != 13) {
        throw Error("PNG header is malformed");
    }
    const PngHeader header{read_u32_be(data, 0), read_u32_be(data, 4)};
    if (header.width == 0 || header.height == 0 || header.width > PNG_MAX_CHUNK_LENGTH ||
        header.height > PNG_MAX_CHUNK_LENGTH) {
        throw Error("PNG image size is invalid");
    }
    const std::string_view format = data.substr(8);
    if (format != std::string_view("\x08\x06\x00\x00\x00", 5)) {
        throw Error("Unsupported PNG: only 8-bit RGBA without interlace can be read");
    }
    return header;
}

// Rebuilds the raw pixel rows from the inflated scanlines (each a filter byte and the row).
void unfilter_scanlines(const Bytes& scanlines, std::size_t row_bytes, Image& image) {
    const Bytes zero_row(row_bytes, 0);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        const auto* in = scanlines.data() + y * (row_bytes + 1);
        if (in[0] >= FILTER_COUNT) {
            throw Error("PNG row has an unknown filter type");
        }
        const auto filter = static_cast<Filter>(in[0]);
        auto* row = image.pixels.data() + y * row_bytes;
        const auto* prev = y == 0 ? zero_row.data() : row - row_bytes;
        unfilter_row(filter, in + 1, prev, row_bytes, row);
    }
}

}  // namespace

Image decode_png(std::string_view bytes) {
    if (bytes.substr(0, PNG_SIGNATURE.size()) != PNG_SIGNATURE) {
        throw Error("Not a PNG file");
    }
    std::optional<PngHeader> header;
    std::string zlib_stream;
    bool ended = false;
    std::size_t pos = PNG_SIGNATURE.size();
    while (!ended) {
        if (bytes.size() - pos < 12) {
            throw Error("PNG data is truncated");
        }
        const std::uint32_t length = read_u32_be(bytes, pos);
        if (length > PNG_MAX_CHUNK_LENGTH || length > bytes.size() - pos - 12) {
            throw Error("PNG data is truncated");
        }
        const std::string_view type = bytes.substr(pos + 4, 4);
        const std::string_view data = bytes.substr(pos + 8, length);
        const std::uint32_t stored_crc = read_u32_be(bytes, pos + 8 + length);
        if (libdeflate_crc32(0, bytes.data() + pos + 4, 4 + length) != stored_crc) {
            throw Error("PNG chunk checksum mismatch");
        }
        if (!header && type != "IHDR") {
            throw Error("PNG data does not start with a header");
        }
        if (type == "IHDR") {
            if (header) {
                throw Error("PNG data has a second header");
            }
            header = parse_ihdr(data);
        } else if (type == "IDAT") {
            zlib_stream.append(data);
        } else if (type == "IEND") {
            ended = true;
        }
        // Other chunks carry nothing that changes the pixels of an RGBA image.
        pos += 12 + length;
    }

    const std::uint64_t row_bytes = std::uint64_t{header->width} * BYTES_PER_PIXEL;
    const std::uint64_t scanline_bytes = (row_bytes + 1) * header->height;
    if (zlib_stream.empty() || scanline_bytes / MAX_INFLATE_RATIO > zlib_stream.size()) {
        throw Error("PNG image data is truncated");
    }
    const Bytes scanlines = zlib_decompress(zlib_stream, scanline_bytes);

    Image image;
    image.width = static_cast<int>(header->width);
    image.height = static_cast<int>(header->height);
    image.pixels.resize(row_bytes * header->height);
    unfilter_scanlines(scanlines, row_bytes, image);
    return image;
}

}  // namespace brimvane::test
