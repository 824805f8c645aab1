// Large images take the encoder's quick ranking path: flat artwork at a faster deflate level,
// everything else at the best one. Both must stay exact and no larger than the reference.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "common/parallel.hpp"
#include "encoder_test_support.hpp"
#include "engine/encode/png/png_deflate.hpp"
#include "engine/encode/png/png_encoder.hpp"
#include "engine/encode/png/png_filters.hpp"
#include "written_png_reader.hpp"

namespace brimvane {
namespace {

using detail::Bytes;

std::size_t idat_bytes(const std::string& png) {
    std::size_t total = 0;
    for (const test::Chunk& chunk : test::png_chunks(png)) {
        total += chunk.type == "IDAT" ? chunk.data.size() : 0;
    }
    return total;
}

// A drawn disc over noise: detailed enough that the best level is used.
Image disc_over_noise(int size) {
    Image image = test::noise_image(size, size, 5);
    const Image disc = test::disc_image(size);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        if (disc.pixels[i + 3] == 255) {
            std::copy(disc.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                      disc.pixels.begin() + static_cast<std::ptrdiff_t>(i + 4),
                      image.pixels.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return image;
}

TEST(EncodePngLarge, FlatAndDetailedArtRoundTripAndBeatZlibLevel9) {
    const struct {
        const char* name;
        Image image;
    } cases[] = {
        {"flat disc 1024", test::disc_image(1024)},
        {"disc over noise 600", disc_over_noise(600)},
    };
    for (const auto& [name, image] : cases) {
        const std::string png = encode_png(image);
        const Image decoded = test::decode_png(png);
        EXPECT_EQ(decoded.width, image.width) << name;
        EXPECT_TRUE(decoded.pixels == image.pixels) << name;
        EXPECT_TRUE(test::vips_decode(png).pixels == image.pixels) << name;
        EXPECT_LE(idat_bytes(png), idat_bytes(test::vips_png_level9(image))) << name;
    }
}

// A small mark in one corner of a large transparent square, like a logo with wide margins.
Image small_mark(int size) {
    Image image = test::solid_image(size, size, {0, 0, 0, 0});
    const Image mark = test::disc_image(size / 4);
    for (int y = 0; y < mark.height; ++y) {
        for (int x = 0; x < mark.width; ++x) {
            test::set_pixel(image, size / 8 + x, size / 8 + y, test::pixel_at(mark, x, y));
        }
    }
    return image;
}

// The zlib stream of a PNG file: its IDAT chunks joined.
std::string idat_stream(const std::string& png) {
    std::string stream;
    for (const test::Chunk& chunk : test::png_chunks(png)) {
        stream += chunk.type == "IDAT" ? chunk.data : "";
    }
    return stream;
}

// The size of the zlib stream zlib's level 9 makes of the scanlines held by `stream`.
std::size_t recompressed_whole_bytes(const std::string& stream, std::size_t scanline_bytes) {
    std::string scanlines(scanline_bytes, '\0');
    uLongf length = scanlines.size();
    const auto* in = reinterpret_cast<const Bytef*>(stream.data());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(scanlines.data()), &length, in, stream.size()),
              Z_OK);
    std::string out(compressBound(length), '\0');
    uLongf out_length = out.size();
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &out_length,
                        reinterpret_cast<const Bytef*>(scanlines.data()), length, 9),
              Z_OK);
    return out_length;
}

// Large images are compressed in pieces, and each cut costs a block header and the matches it
// breaks: on flat artwork, which compresses a hundred times and more, a noticeable share. Its
// file is no larger than its own scanlines compressed whole.
TEST(EncodePngLarge, FlatArtIsNoLargerThanItsScanlinesCompressedWhole) {
    for (const int size : {512, 1024}) {
        const Image image = small_mark(size);
        const std::string png = encode_png(image);
        const std::string stream = idat_stream(png);
        const std::size_t scanline_bytes = static_cast<std::size_t>(size) * (size * 4 + 1);
        EXPECT_LE(stream.size(), recompressed_whole_bytes(stream, scanline_bytes)) << size;
        EXPECT_TRUE(test::decode_png(png).pixels == image.pixels) << size;
    }
}

// Diagonal and radial ramps, opaque: drawn art of the kind a logo with gradients renders to.
Image gradient_logo(int size) {
    Image image;
    image.width = image.height = size;
    image.pixels.resize(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            auto* pixel = &image.pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            const double along = (x + y) / (2.0 * size);
            const double out = std::hypot(x - size / 2.0, y - size / 2.0) / size;
            pixel[0] = static_cast<std::uint8_t>(std::lround(36 + 132 * along));
            pixel[1] = static_cast<std::uint8_t>(std::lround(99 - 14 * along + 60 * out));
            pixel[2] = static_cast<std::uint8_t>(std::lround(235 + 12 * along - 80 * out));
            pixel[3] = 255;
        }
    }
    return image;
}

// On drawn art of icon sizes the deepest parsing pays: the file is about as small as the best level
// makes of the best candidate stream in one go (pieces may cost or save a little).
TEST(EncodePngLarge, DrawnArtOfIconSizesGetsTheBestLevel) {
    const Image image = gradient_logo(512);
    const detail::RowRange rows{image, static_cast<std::size_t>(image.width) * 4, 0, image.height};
    const std::vector<Bytes> streams = detail::candidate_streams(rows);
    std::size_t best = SIZE_MAX;
    for (const Bytes& stream : streams) {
        best = std::min(best, detail::deflate_raw(stream, detail::BEST_COMPRESSION_LEVEL).size());
    }
    const std::string png = encode_png(image);
    EXPECT_LE(idat_bytes(png), best + best / 100);
    EXPECT_TRUE(test::decode_png(png).pixels == image.pixels);
}

// An RGBA PNG file holding `scanlines` (filter type bytes and filtered rows), compressed by zlib.
std::string png_of_scanlines(const Image& image, const Bytes& scanlines) {
    std::string header(13, '\0');
    test::put_u32_be(header, 0, static_cast<std::uint32_t>(image.width));
    test::put_u32_be(header, 4, static_cast<std::uint32_t>(image.height));
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    std::string data(compressBound(scanlines.size()), '\0');
    uLongf length = data.size();
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(data.data()), &length, scanlines.data(),
                        scanlines.size(), 9),
              Z_OK);
    data.resize(length);
    return test::assemble_png({{"IHDR", header}, {"IDAT", data}, {"IEND", ""}});
}

// Drawn art of icon sizes has a candidate whose rows are filtered by their compressed cost, and is
// compressed in one piece: its file is smaller than the best level makes of any scored stream.
TEST(EncodePngLarge, DrawnArtOfIconSizesBeatsEveryScoredStream) {
    for (const int size : {300, 512}) {
        const Image image = gradient_logo(size);
        const detail::RowRange rows{image, static_cast<std::size_t>(size) * 4, 0, size};
        std::size_t best = SIZE_MAX;
        for (const Bytes& stream : detail::candidate_streams(rows)) {
            best =
                std::min(best, detail::deflate_raw(stream, detail::BEST_COMPRESSION_LEVEL).size());
        }
        const std::string png = encode_png(image);
        // The zlib stream adds a two-byte header and a four-byte checksum.
        EXPECT_LT(idat_bytes(png), best + 6) << size;
        EXPECT_TRUE(test::decode_png(png).pixels == image.pixels) << size;
    }
}

// The choice of each row's filter by compressed cost keeps every pixel, whatever the rows hold.
TEST(EncodePngLarge, RowsFilteredByCompressedCostKeepEveryPixel) {
    const struct {
        const char* name;
        Image image;
    } cases[] = {
        {"gradient 512", gradient_logo(512)},
        {"disc over noise 512", disc_over_noise(512)},
        {"noise 256 x 3", test::noise_image(256, 3, 9)},
        {"one row", test::noise_image(400, 1, 4)},
        {"one column", test::noise_image(1, 300, 6)},
    };
    for (const auto& [name, image] : cases) {
        const detail::RowRange rows{image, static_cast<std::size_t>(image.width) * 4, 0,
                                    image.height};
        const Bytes stream = detail::scanlines_by_compressed_cost(rows);
        EXPECT_TRUE(test::decode_png(png_of_scanlines(image, stream)).pixels == image.pixels)
            << name;
    }
}

// The file depends on the picture alone: encoded by itself (its pieces shared by the cores) or
// while every core is busy with other encodings (its pieces one after another on one thread), it
// is the same to the byte.
TEST(EncodePngLarge, SameBytesHoweverManyThreadsShareTheWork) {
    const Image drawn = gradient_logo(512);
    const Image large = disc_over_noise(600);
    const Image flat = small_mark(512);
    const std::vector<const Image*> images = {&drawn, &large, &flat};
    for (const Image* image : images) {
        const std::string alone = encode_png(*image);
        EXPECT_TRUE(test::decode_png(alone).pixels == image->pixels);
        const std::size_t jobs = std::max(2U, detail::job_threads());
        std::vector<std::string> busy(jobs);
        std::vector<std::size_t> order(jobs);
        std::iota(order.begin(), order.end(), std::size_t{0});
        detail::run_jobs(order, [&](std::size_t i) { busy[i] = encode_png(*image); }, {});
        for (const std::string& png : busy) {
            EXPECT_TRUE(png == alone) << image->width;
        }
    }
}

// Large images are compressed in pieces that are joined into one stream. Where a piece's data
// ends inside its last byte varies with the picture; striped pictures of varying widths put the
// joins at every bit position, and every file must still decode to the same pixels everywhere.
TEST(EncodePngLarge, PiecesJoinAtAnyBitPosition) {
    for (int variant = 0; variant < 20; ++variant) {
        const int width = 1030 + 7 * variant;
        Image image = test::solid_image(width, 260, {20, 40, 60, 255});
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < width; x += 3 + variant % 5) {
                const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
                image.pixels[at] = static_cast<std::uint8_t>(y * (variant + 1));
                image.pixels[at + 3] = static_cast<std::uint8_t>(x + variant);
            }
        }
        const std::string png = encode_png(image);
        EXPECT_TRUE(test::decode_png(png).pixels == image.pixels) << "variant " << variant;
        EXPECT_TRUE(test::vips_decode(png).pixels == image.pixels) << "variant " << variant;
    }
}

// Images encoded in a row that differ in a single byte, or only in their shape, each get their
// own file.
TEST(EncodePngRepeat, NearlyEqualImagesInARowKeepTheirOwnPixels) {
    const Image first = test::disc_image(256);
    Image one_byte_off = first;
    one_byte_off.pixels[128 * 1024 + 512] ^= 1;
    Image reshaped = first;
    reshaped.width = 512;
    reshaped.height = 128;
    const std::vector<const Image*> in_a_row = {&first, &one_byte_off, &first, &reshaped, &first};
    for (const Image* image : in_a_row) {
        const Image decoded = test::decode_png(encode_png(*image));
        EXPECT_EQ(decoded.width, image->width);
        EXPECT_TRUE(decoded.pixels == image->pixels);
    }
}

// Opaque art dithered by an ordered 4x4 pattern: the quick trial prefers its unfiltered rows,
// deeper parsing the filtered ones, by two fifths.
Image dithered_ramp(int size) {
    Image image = test::solid_image(size, size, {0, 0, 0, 255});
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int threshold = ((x % 4) * 4 + (y % 4)) * 16;
            const auto value = static_cast<std::uint8_t>(x * 255 / size > threshold ? 220 : 40);
            test::set_pixel(image, x, y,
                            {value, static_cast<std::uint8_t>(y * 255 / size), 90, 255});
        }
    }
    return image;
}

// Flat cells of colour with soft borders, like an opaque logo's blocks.
Image soft_blocks(int size) {
    const Image colours = test::noise_image(16, 16, 1);
    Image image = test::solid_image(size, size, {0, 0, 0, 0});
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const auto* colour =
                &colours.pixels[static_cast<std::size_t>(x * 16 / size + 16 * (y * 16 / size)) * 4];
            const bool border = (x * 16) % size < 16 || (y * 16) % size < 16;
            test::set_pixel(image, x, y,
                            {colour[0], colour[1], border ? std::uint8_t{128} : colour[2],
                             border ? std::uint8_t{160} : std::uint8_t{255}});
        }
    }
    return image;
}

// The unfiltered rows and the filtered ones are ranked as the level that decides ranks them, not
// as the quick trial does: on renderings of icon sizes the file is about as small as the best
// level makes of the better of the two.
TEST(EncodePngLarge, UnfilteredAndFilteredRowsCompeteAtTheFinalLevel) {
    const struct {
        const char* name;
        Image image;
    } cases[] = {
        {"dithered 256", dithered_ramp(256)},
        {"gradient 256", gradient_logo(256)},
        {"soft blocks 256", soft_blocks(256)},
    };
    for (const auto& [name, image] : cases) {
        const detail::RowRange rows{image, static_cast<std::size_t>(image.width) * 4, 0,
                                    image.height};
        std::size_t best = SIZE_MAX;
        for (const Bytes& stream : detail::candidate_streams(rows)) {
            best =
                std::min(best, detail::deflate_raw(stream, detail::BEST_COMPRESSION_LEVEL).size());
        }
        const std::string png = encode_png(image);
        EXPECT_LE(idat_bytes(png), best + best / 100 + 6) << name;
        EXPECT_TRUE(test::decode_png(png).pixels == image.pixels) << name;
    }
}

}  // namespace
}  // namespace brimvane
