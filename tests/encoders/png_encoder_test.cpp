#include "png_encoder.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <ostream>
#include <string>
#include <vector>

#include "encoder_test_support.hpp"
#include "written_png_reader.hpp"

namespace brimvane {
namespace {

using test::Chunk;
using test::png_chunks;

struct PngCase {
    std::string name;
    Image image;
};

void PrintTo(const PngCase& png_case, std::ostream* out) {
    *out << png_case.name;
}

std::vector<PngCase> png_cases() {
    Image transparent_areas = test::noise_image(48, 48, 3);
    for (std::size_t i = 3; i < transparent_areas.pixels.size(); i += 4) {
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

    const Image ours = test::decode_png(png);
    EXPECT_EQ(ours.width, image.width);
    EXPECT_EQ(ours.height, image.height);
    EXPECT_TRUE(ours.pixels == image.pixels);

    // An independent decoder reads the same pixels.
    const Image theirs = test::vips_decode(png);
    EXPECT_EQ(theirs.width, image.width);
    EXPECT_EQ(theirs.height, image.height);
    EXPECT_TRUE(theirs.pixels == image.pixels);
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
    EXPECT_EQ(ihdr.substr(8), std::string("\x08\x06\x00\x00\x00", 5))
        << "8-bit RGBA, deflate, adaptive filtering, no interlace";
}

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
        scanlines.push_back('\0');
        scanlines.append(reinterpret_cast<const char*>(image.pixels.data()) + y * row_bytes,
                         row_bytes);
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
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
    ASSERT_EQ(reference_chunks.front().data.substr(8, 2), std::string("\x08\x06", 2))
        << "the reference must be 8-bit RGBA too";

    const std::size_t reference_bytes = idat_bytes(reference);
    EXPECT_LE(idat_bytes(png), reference_bytes);
    EXPECT_LE(idat_bytes(png), unfiltered_level12_bytes(image));
}

TEST(EncodePng, RejectsImagesWithoutPixelsOrWithMismatchedBuffers) {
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

TEST(DecodePng, ReadsSplitImageDataAndSkipsAncillaryChunks) {
    const Image image = test::gradient_image(40, 30);
    std::vector<Chunk> chunks = png_chunks(encode_png(image));
    ASSERT_EQ(chunks.size(), 3U);
    const std::string stream = chunks[1].data;
    const std::size_t third = stream.size() / 3;
    chunks = {chunks[0],
              {"tEXt", std::string("Comment\0hello", 13)},
              {"IDAT", stream.substr(0, third)},
              {"IDAT", stream.substr(third, third)},
              {"IDAT", stream.substr(2 * third)},
              chunks[2]};

    const Image decoded = test::decode_png(test::assemble_png(chunks));
    EXPECT_EQ(decoded.width, 40);
    EXPECT_EQ(decoded.height, 30);
    EXPECT_TRUE(decoded.pixels == image.pixels);
}

// A valid 3x2 PNG whose chunks the malformed cases below change.
std::vector<Chunk> small_png_chunks() {
    return png_chunks(encode_png(test::noise_image(3, 2, 9)));
}

// Scanlines for a 1x1 RGBA image with the given filter byte, as a zlib stream.
std::string one_pixel_stream(char filter) {
    const std::string scanline = {filter, 1, 2, 3, 4};
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::string out(64, '\0');
    out.resize(
        libdeflate_zlib_compress(compressor, scanline.data(), scanline.size(), out.data(), 64));
    libdeflate_free_compressor(compressor);
    return out;
}

TEST(DecodePng, RejectsMalformedData) {
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases = {{"Empty", ""}, {"NotPng", "GIF89a and some more bytes"}};
    auto add = [&](const std::string& name, auto&& edit) {
        std::vector<Chunk> chunks = small_png_chunks();
        edit(chunks);
        cases.push_back({name, test::assemble_png(chunks)});
    };
    add("NoImageData", [](auto& c) { c.erase(c.begin() + 1); });
    add("NoEnd", [](auto& c) { c.pop_back(); });
    add("DataBeforeHeader", [](auto& c) { std::swap(c[0], c[1]); });
    add("SecondHeader", [](auto& c) { c.insert(c.begin() + 1, c[0]); });
    add("ShortHeader", [](auto& c) { c[0].data.pop_back(); });
    add("ZeroWidth", [](auto& c) { test::put_u32_be(c[0].data, 0, 0); });
    add("HugeSize", [](auto& c) {
        test::put_u32_be(c[0].data, 0, 0x7fffffff);
        test::put_u32_be(c[0].data, 4, 0x7fffffff);
    });
    add("TrueColourWithoutAlpha", [](auto& c) { c[0].data[9] = 2; });
    add("SixteenBit", [](auto& c) { c[0].data[8] = 16; });
    add("Interlaced", [](auto& c) { c[0].data[12] = 1; });
    add("CorruptDeflate", [](auto& c) { c[1].data[2] = static_cast<char>(c[1].data[2] ^ 0x55); });
    add("TooFewRows", [](auto& c) { test::put_u32_be(c[0].data, 4, 3); });
    add("TooManyRows", [](auto& c) { test::put_u32_be(c[0].data, 4, 1); });
    add("UnknownFilter", [](auto& c) {
        test::put_u32_be(c[0].data, 0, 1);
        test::put_u32_be(c[0].data, 4, 1);
        c[1].data = one_pixel_stream(5);
    });
    std::string bad_crc = encode_png(test::noise_image(3, 2, 9));
    bad_crc[8 + 8 + 13] = static_cast<char>(bad_crc[8 + 8 + 13] ^ 1);
    cases.push_back({"BadChecksum", bad_crc});

    for (const Case& c : cases) {
        EXPECT_THROW(test::decode_png(c.bytes), Error) << c.name;
    }
}

TEST(DecodePng, UnknownFilterFixtureIsOtherwiseValid) {
    // Guards the UnknownFilter case above: the same stream with filter 0 decodes.
    std::vector<Chunk> chunks = small_png_chunks();
    test::put_u32_be(chunks[0].data, 0, 1);
    test::put_u32_be(chunks[0].data, 4, 1);
    chunks[1].data = one_pixel_stream(0);
    const Image decoded = test::decode_png(test::assemble_png(chunks));
    EXPECT_EQ(decoded.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(DecodePng, RejectsEveryTruncation) {
    const std::string png = encode_png(test::gradient_image(5, 4));
    for (std::size_t length = 0; length < png.size(); ++length) {
        EXPECT_THROW(test::decode_png(std::string_view(png).substr(0, length)), Error) << length;
    }
}

}  // namespace
}  // namespace brimvane
