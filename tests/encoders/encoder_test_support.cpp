/*
 * Splits PNG bytes into chunks and joins them again, and uses libvips as a second codec to compare
 * the encoders with. A test can take a file apart, edit a chunk's bytes in place and reassemble
 * it, with lengths and checksums computed afresh from the edited contents. The integer helpers
 * work at byte offsets and throw std::out_of_range past the end. Splitting and decoding record a
 * test failure yet still return what they have, so callers check the result before indexing into
 * it.
 */
#include "encoder_test_support.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <vips/vips8>

namespace brimvane::test {
namespace {

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

void append_u32_be(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

// The unsigned cast stops bytes of 0x80 and above from being sign-extended when the readers widen
// them.
std::uint8_t byte_at(std::string_view bytes, std::size_t pos) {
    return static_cast<std::uint8_t>(bytes.at(pos));
}

}  // namespace

std::vector<Chunk> png_chunks(std::string_view png) {
    std::vector<Chunk> chunks;
    if (png.substr(0, 8) != PNG_SIGNATURE) {
        ADD_FAILURE() << "missing PNG signature";
        return chunks;
    }
    std::size_t pos = 8;
    while (pos < png.size()) {
        if (png.size() - pos < 12) {
            ADD_FAILURE() << "chunk header cut off at " << pos;
            return chunks;
        }
        const std::uint32_t length = read_u32_be(png, pos);
        // At least 12 bytes are left here, so the subtraction cannot wrap, whereas adding 12 to a
        // length near 2^32 could where size_t has 32 bits.
        if (length > png.size() - pos - 12) {
            ADD_FAILURE() << "chunk data cut off at " << pos;
            return chunks;
        }
        Chunk chunk{std::string(png.substr(pos + 4, 4)), std::string(png.substr(pos + 8, length))};
        // The CRC covers the type and the data but not the length field, hence pos + 4 and length
        // + 4. A mismatch is recorded in the chunk, not reported as a failure.
        chunk.crc_ok = libdeflate_crc32(0, png.data() + pos + 4, length + 4) ==
                       read_u32_be(png, pos + 8 + length);
        chunks.push_back(std::move(chunk));
        pos += 12 + length;
    }
    return chunks;
}

std::string assemble_png(const std::vector<Chunk>& chunks) {
    std::string out(PNG_SIGNATURE);
    for (const Chunk& chunk : chunks) {
        append_u32_be(out, static_cast<std::uint32_t>(chunk.data.size()));
        const std::string body = chunk.type + chunk.data;
        out += body;
        append_u32_be(out, libdeflate_crc32(0, body.data(), body.size()));
    }
    return out;
}

std::uint32_t read_u32_be(std::string_view bytes, std::size_t pos) {
    return (std::uint32_t{byte_at(bytes, pos)} << 24) |
           (std::uint32_t{byte_at(bytes, pos + 1)} << 16) |
           (std::uint32_t{byte_at(bytes, pos + 2)} << 8) | byte_at(bytes, pos + 3);
}

std::uint32_t read_u16_le(std::string_view bytes, std::size_t pos) {
    return byte_at(bytes, pos) | (std::uint32_t{byte_at(bytes, pos + 1)} << 8);
}

std::uint32_t read_u32_le(std::string_view bytes, std::size_t pos) {
    return read_u16_le(bytes, pos) | (read_u16_le(bytes, pos + 2) << 16);
}

// Overwrites four existing bytes and cannot grow the string. The shifts run 24, 16, 8, 0, so
// 0x01020304 is stored as 01 02 03 04.
void put_u32_be(std::string& bytes, std::size_t pos, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(pos + static_cast<std::size_t>(i)) = static_cast<char>(value >> (24 - 8 * i));
    }
}

void put_u16_le(std::string& bytes, std::size_t pos, std::uint32_t value) {
    bytes.at(pos) = static_cast<char>(value);
    bytes.at(pos + 1) = static_cast<char>(value >> 8);
}

void put_u32_le(std::string& bytes, std::size_t pos, std::uint32_t value) {
    put_u16_le(bytes, pos, value & 0xffffU);
    put_u16_le(bytes, pos + 2, value >> 16);
}

Image vips_decode(std::string_view file_bytes) {
    start_vips();
    Image image;
    try {
        vips::VImage decoded =
            vips::VImage::new_from_buffer(file_bytes.data(), file_bytes.size(), "");
        // An RGB file gains an opaque alpha band so that its pixels compare with RGBA ones; one-
        // and two-band grey images fail the check below.
        if (decoded.bands() == 3) {
            decoded = decoded.bandjoin_const({255});
        }
        decoded = decoded.cast(VIPS_FORMAT_UCHAR);
        if (decoded.bands() != 4) {
            ADD_FAILURE() << "libvips decoded " << decoded.bands() << " bands";
            return image;
        }
        std::size_t size = 0;
        // libvips allocates this buffer and hands it over, so the pixels are copied out before
        // g_free releases it.
        void* memory = decoded.write_to_memory(&size);
        const auto* bytes = static_cast<const std::uint8_t*>(memory);
        image.width = decoded.width();
        image.height = decoded.height();
        image.pixels.assign(bytes, bytes + size);
        g_free(memory);
    } catch (const vips::VError& error) {
        ADD_FAILURE() << "libvips could not decode: " << error.what();
    }
    return image;
}

std::string vips_png_level9(const Image& image) {
    start_vips();
    // new_from_memory keeps a pointer to the pixels instead of copying them, so image must stay
    // alive until pngsave_buffer has run.
    const vips::VImage source =
        vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()),
                                      image.pixels.size(), image.width, image.height, 4,
                                      VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    VipsBlob* blob = source.pngsave_buffer(vips::VImage::option()
                                               ->set("compression", 9)
                                               ->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL)
                                               ->set("strip", true));
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    // The bytes belong to the blob, so they are copied before the reference is dropped.
    std::string bytes(static_cast<const char*>(data), size);
    vips_area_unref(reinterpret_cast<VipsArea*>(blob));
    return bytes;
}

}  // namespace brimvane::test
