/*
 * Encodes a set of small pictures and checks each for exact pixels, PNG structure and compressed
 * size. Pixels are read back by libpng and libvips, while sizes are measured against libvips at
 * zlib level 9 and against unfiltered rows at libdeflate level 12. Two further tests cover input
 * that encode_png must refuse and damaged files that decode_png must refuse. The damaged ones
 * start from a good file, are split into chunks, edited and reassembled.
 */
#include "engine/encode/png/png_encoder.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <ostream>
#include <string>
#include <vector>

#include "brimvane/errors.hpp"
#include "encoder_test_support.hpp"
#include "written_png_reader.hpp"

namespace brimvane {
namespace {

using test::Chunk;
using test::png_chunks;

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct PngCase {
    std::string name;
    Image image;
};

// googletest finds this overload by argument type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const PngCase& png_case, std::ostream* out) {
    *out << png_case.name;
}

std::vector<PngCase> png_cases() {
    Image transparent_areas = test::noise_image(48, 48, 3);
    for (std::size_t i = 3; i < transparent_areas.pixels.size(); i += 4) {
        // Byte i belongs to pixel i / 4, in column (i / 4) % 48: i = 99 is pixel 24, the first
        // opaque one. The left half keeps its noise colours under alpha 0, so an encoder that
        // cleared hidden colours would fail the round trip.
        const bool left_half = (i / 4) % 48 < 24;
        transparent_areas.pixels[i] = left_half ? 0 : 255;
    }
    return {
        {"OnePixel", test::solid_image(1, 1, {10, 20, 30, 40})},
        {"TwoPixels", test::solid_image(2, 1, {10, 20, 30, 40})},
        {"OneColumn", test::gradient_image(1, 9)},
        {"OddWidthNoise", test::noise_image(7, 5, 1)},
        {"FlatColour", test::solid_image(64, 64, {200, 30, 60, 255})},
        {"Gradient", test::gradient_image(255, 33)},
        {"NoiseSquare", test::noise_image(96, 96, 2)},
        {"TransparentAreasKeepColour", transparent_areas},
        {"IconDisc16", test::disc_image(16)},
        {"IconDisc256", test::disc_image(256)},
    };
}

class PngCases : public ::testing::TestWithParam<PngCase> {};

INSTANTIATE_TEST_SUITE_P(Images, PngCases, ::testing::ValuesIn(png_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

TEST_P(PngCases, RoundTripsEveryPixel) {
    const Image& image = GetParam().image;
    const std::string png = encode_png(image);

    // Two decoders that share nothing with the encoder, libpng and libvips' own, read every pixel.
    for (const Image& decoded : {test::decode_png(png), test::vips_decode(png)}) {
        EXPECT_EQ(decoded.width, image.width);
        EXPECT_EQ(decoded.height, image.height);
        EXPECT_TRUE(decoded.pixels == image.pixels);
    }
}

TEST_P(PngCases, WritesHeaderDataEndWithValidChecksums) {
    const Image& image = GetParam().image;
    const std::string png = encode_png(image);
    EXPECT_EQ(encode_png(image), png) << "encoding is not deterministic";

    const std::vector<Chunk> chunks = png_chunks(png);
    ASSERT_GE(chunks.size(), 3U);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
    // Skips the first and last chunk, so at least one IDAT and nothing else may stand between IHDR
    // and IEND.
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT") << "chunk " << i;
    }
    for (const Chunk& chunk : chunks) {
        EXPECT_TRUE(chunk.crc_ok) << chunk.type;
    }

    const std::string& ihdr = chunks.front().data;
    ASSERT_EQ(ihdr.size(), 13U);
    EXPECT_EQ(test::read_u32_be(ihdr, 0), static_cast<std::uint32_t>(image.width));
    EXPECT_EQ(test::read_u32_be(ihdr, 4), static_cast<std::uint32_t>(image.height));
    // The explicit length is needed because the bytes contain zeros; built from the literal alone,
    // the string would end after two bytes.
    EXPECT_EQ(ihdr.substr(8), std::string("\x08\x06\x00\x00\x00", 5))
        << "8-bit RGBA, deflate, adaptive filtering, no interlace";
}

// Counts only chunk data, so the result does not depend on how many IDAT chunks the stream is
// split into.
std::size_t idat_bytes(const std::string& png) {
    std::size_t total = 0;
    for (const Chunk& chunk : png_chunks(png)) {
        total += chunk.type == "IDAT" ? chunk.data.size() : 0;
    }
    return total;
}

// The unfiltered scanlines compressed at the strongest libdeflate level.
std::size_t unfiltered_level12_bytes(const Image& image) {
    std::string scanlines;
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        // Each row starts with filter type 0, meaning none. A 7x5 picture gives 5 * (1 + 28) = 145
        // bytes.
        scanlines.push_back('\0');
        scanlines.append(reinterpret_cast<const char*>(image.pixels.data()) + y * row_bytes,
                         row_bytes);
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    // The buffer has the worst-case size, so the compressor cannot run out of room and return 0,
    // which would make the comparison fail for the wrong reason.
    std::string out(libdeflate_zlib_compress_bound(compressor, scanlines.size()), '\0');
    const std::size_t size = libdeflate_zlib_compress(compressor, scanlines.data(),
                                                      scanlines.size(), out.data(), out.size());
    libdeflate_free_compressor(compressor);
    return size;
}

TEST_P(PngCases, IsNoLargerThanZlibLevel9OrUnfilteredData) {
    const Image& image = GetParam().image;
    const std::string png = encode_png(image);

    const std::string reference = test::vips_png_level9(image);
    const std::vector<Chunk> reference_chunks = png_chunks(reference);
    ASSERT_FALSE(reference_chunks.empty());
    // A reference with a palette or without alpha would hold less data per pixel, and the two
    // sizes could not be compared.
    ASSERT_EQ(reference_chunks.front().data.substr(8, 2), std::string("\x08\x06", 2))
        << "the reference must be 8-bit RGBA too";

    const std::size_t reference_bytes = idat_bytes(reference);
    EXPECT_LE(idat_bytes(png), reference_bytes);
    EXPECT_LE(idat_bytes(png), unfiltered_level12_bytes(image));
}

TEST(EncodePng, RejectsImagesWithoutPixelsOrWithMismatchedBuffers) {
    // The 0x4 picture has a buffer of the matching length, zero, so its width alone must get it
    // refused. A 2x2 picture needs 16 bytes, and both one too few and one too many are refused.
    const std::vector<Image> bad = {
        {0, 0, {}},
        {0, 4, {}},
        {-1, 4, std::vector<std::uint8_t>(16)},
        {2, 2, std::vector<std::uint8_t>(15)},
        {2, 2, std::vector<std::uint8_t>(17)},
    };
    for (const Image& image : bad) {
        EXPECT_THROW(encode_png(image), InvalidValue)
            << image.width << "x" << image.height << " with " << image.pixels.size() << " bytes";
    }
}

// The faults tests take a file that decode_png reads for a whole one: libpng must be told to
// refuse every kind of damage a half-written or miscombined file shows, not only the ones it
// refuses by default (it only warns about a wrong Adler-32 or extra image data).
TEST(DecodePng, RefusesDamagedFiles) {
    const Image image = test::noise_image(3, 2, 9);
    const std::string good = encode_png(image);
    ASSERT_TRUE(test::decode_png(good).pixels == image.pixels);

    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh split of the good file, and assembly recomputes the checksums.
    // The edit is then the only damage, and the reader cannot reject the file on a CRC alone.
    auto add = [&](const std::string& name, auto&& edit) {
        std::vector<Chunk> chunks = png_chunks(good);
        edit(chunks);
        cases.push_back({name, test::assemble_png(chunks)});
    };
    const auto flip = [](std::string& data, std::size_t at) {
        data[at] = static_cast<char>(data[at] ^ 0x55);
    };
    // The zlib stream ends with its Adler-32, so this changes the checksum and leaves the
    // compressed data intact.
    add("WrongAdler32", [&](auto& c) { flip(c[1].data, c[1].data.size() - 1); });
    // Byte 2 is the first one after the two-byte zlib header. The flip changes the final-block
    // flag and one bit of the block type.
    add("CorruptDeflate", [&](auto& c) { flip(c[1].data, 2); });
    add("NoImageData", [](auto& c) { c.erase(c.begin() + 1); });
    // Bytes 4 to 7 of IHDR hold the height. The data has two rows, so a height of 3 asks for one
    // too many and a height of 1 leaves one over.
    add("TooFewRows", [](auto& c) { test::put_u32_be(c[0].data, 4, 3); });
    add("TooManyRows", [](auto& c) { test::put_u32_be(c[0].data, 4, 1); });
    // This is the largest width and height the format allows, so each number is legal by itself.
    add("HugeSize", [](auto& c) {
        test::put_u32_be(c[0].data, 0, 0x7fffffff);
        test::put_u32_be(c[0].data, 4, 0x7fffffff);
    });
    // libpng reads these kinds happily; our files must never become one.
    add("TrueColourWithoutAlpha", [](auto& c) { c[0].data[9] = 2; });
    // Byte 12 of IHDR is the interlace method, as byte 9 above is the colour type.
    add("Interlaced", [](auto& c) { c[0].data[12] = 1; });
    // The signature takes 8 bytes and IHDR 4 + 4 + 13 + 4 = 25; the empty IEND takes the last 12.
    // These cases edit the file bytes directly, since assemble_png would write a correct CRC
    // again.
    for (const std::size_t chunk_end : {std::size_t{8 + 25}, good.size() - 12, good.size()}) {
        std::string bad_crc = good;
        flip(bad_crc, chunk_end - 1);  // the last byte of a chunk's CRC: IHDR, IDAT, IEND
        cases.push_back({"BadChecksumAt" + std::to_string(chunk_end), bad_crc});
    }
    // Includes the cut at good.size() - 12, where the image data is complete and only IEND is
    // missing.
    for (std::size_t length = 0; length < good.size(); ++length) {
        cases.push_back({"CutAt" + std::to_string(length), good.substr(0, length)});
    }

    for (const Case& c : cases) {
        EXPECT_THROW(test::decode_png(c.bytes), Error) << c.name;
    }
}

}  // namespace
}  // namespace brimvane
