#pragma once
// Byte helpers shared by the encoder tests: a PNG chunk splitter and assembler, and decoding or
// encoding through libvips as an independent reference. Images made in code come from the
// test-support library (image_fixtures.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brimvane/image.hpp"
#include "image_fixtures.hpp"

namespace brimvane::test {

struct Chunk {
    std::string type;
    std::string data;
    bool crc_ok = true;
};
// Splits a PNG file after its signature into chunks; fails the test if the framing is broken.
std::vector<Chunk> png_chunks(std::string_view png);
// Signature plus the chunks, each with a correct CRC.
std::string assemble_png(const std::vector<Chunk>& chunks);

std::uint32_t read_u32_be(std::string_view bytes, std::size_t pos);
std::uint32_t read_u16_le(std::string_view bytes, std::size_t pos);
std::uint32_t read_u32_le(std::string_view bytes, std::size_t pos);
void put_u32_be(std::string& bytes, std::size_t pos, std::uint32_t value);
void put_u16_le(std::string& bytes, std::size_t pos, std::uint32_t value);
void put_u32_le(std::string& bytes, std::size_t pos, std::uint32_t value);

// Decodes any image file libvips reads into 8-bit RGBA; fails the test if it cannot.
Image vips_decode(std::string_view file_bytes);
// The file libvips writes with zlib level 9 and adaptive row filters.
std::string vips_png_level9(const Image& image);

}  // namespace brimvane::test
