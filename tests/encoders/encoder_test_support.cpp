#include "encoder_test_support.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace brimvane::test {
namespace {

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

void ensure_vips() {
    static const bool started = vips_init("encoder_tests") == 0;
    if (!started) {
        ADD_FAILURE() << "libvips did not start: " << vips_error_buffer();
    }
}

void append_u32_be(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

std::uint8_t byte_at(std::string_view bytes, std::size_t pos) {
    return static_cast<std::uint8_t>(bytes.at(pos));
}

Image blank_image(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    return image;
}

}  // namespace

Image solid_image(int width, int height, Rgba colour) {
    Image image = blank_image(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = colour.r;
        image.pixels[i + 1] = colour.g;
        image.pixels[i + 2] = colour.b;
        image.pixels[i + 3] = colour.a;
    }
    return image;
}

Image noise_image(int width, int height, std::uint32_t seed) {
    Image image = blank_image(width, height);
    std::mt19937 random(seed);
    for (auto& value : image.pixels) {
        value = static_cast<std::uint8_t>(random() >> 24);
    }
    return image;
}

Image gradient_image(int width, int height) {
    Image image = blank_image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* pixel = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(x);
            pixel[1] = static_cast<std::uint8_t>(y * 7);
            pixel[2] = static_cast<std::uint8_t>((x + y) / 2);
            pixel[3] = 255;
        }
    }
    return image;
}

Image disc_image(int size) {
    Image image = blank_image(size, size);
    const double centre = size / 2.0;
    const double radius = size * 0.4;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            auto* pixel = &image.pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            const double distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            const double coverage = std::clamp(radius - distance + 0.5, 0.0, 1.0);
            if (coverage > 0) {
                pixel[0] = 40;
                pixel[1] = static_cast<std::uint8_t>(120 + 100 * y / size);
                pixel[2] = static_cast<std::uint8_t>(220 - 100 * x / size);
                pixel[3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
            }
        }
    }
    return image;
}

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
        if (length > png.size() - pos - 12) {
            ADD_FAILURE() << "chunk data cut off at " << pos;
            return chunks;
        }
        Chunk chunk{std::string(png.substr(pos + 4, 4)), std::string(png.substr(pos + 8, length))};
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
    ensure_vips();
    Image image;
    try {
        vips::VImage decoded =
            vips::VImage::new_from_buffer(file_bytes.data(), file_bytes.size(), "");
        if (decoded.bands() == 3) {
            decoded = decoded.bandjoin_const({255});
        }
        decoded = decoded.cast(VIPS_FORMAT_UCHAR);
        if (decoded.bands() != 4) {
            ADD_FAILURE() << "libvips decoded " << decoded.bands() << " bands";
            return image;
        }
        std::size_t size = 0;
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
    ensure_vips();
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
    std::string bytes(static_cast<const char*>(data), size);
    vips_area_unref(reinterpret_cast<VipsArea*>(blob));
    return bytes;
}

}  // namespace brimvane::test
