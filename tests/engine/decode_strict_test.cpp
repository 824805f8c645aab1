// The engine's own readers (BMP, icon directories, the GIF frame check) and what the decoder
// refuses: damaged data that a library would fill in, content of formats it must not read, and
// paths that are not regular files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "brimvane/decode.hpp"
#include "brimvane/image.hpp"
#include "damaged_sources.hpp"
#include "engine/decode/bmp_reader.hpp"
#include "engine/decode/decode.hpp"
#include "engine/encode/ico_writer.hpp"
#include "file_io.hpp"
#include "image_fixtures.hpp"
#include "temp_dir.hpp"

namespace brimvane {
namespace {

using test::BmpLayout;
using test::Pixel;

// A 5x3 picture (odd width, so rows need padding) of the colours given, in a fixed pattern.
Image pattern(const std::vector<Pixel>& colours) {
    Image picture = test::solid_image(5, 3, colours[0]);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            test::set_pixel(picture, x, y,
                            colours[static_cast<std::size_t>(x * 3 + y * 2) % colours.size()]);
        }
    }
    return picture;
}

Image decode_bytes(const test::TempDir& dir, const std::string& name, const std::string& bytes) {
    test::write_file(dir / name, bytes);
    return decode_image(dir / name);
}

// The message that decoding `bytes` as the file `name` fails with, or "decoded".
std::string failure_of(const test::TempDir& dir, const std::string& name,
                       const std::string& bytes) {
    try {
        decode_bytes(dir, name, bytes);
        return "decoded";
    } catch (const Error& error) {
        return error.what();
    }
}

constexpr Pixel RED{255, 0, 0, 255};
constexpr Pixel GREEN{0, 255, 0, 255};
constexpr Pixel BLUE{0, 0, 255, 255};
constexpr Pixel WHITE{255, 255, 255, 255};
constexpr Pixel BLACK{0, 0, 0, 255};
constexpr Pixel CLEAR{0, 0, 0, 0};

TEST(BmpReader, ReadsEveryLayout) {
    test::TempDir dir;
    const Image two = pattern({RED, BLUE});
    const Image five = pattern({RED, GREEN, BLUE, WHITE, BLACK});
    Image translucent = pattern({{255, 0, 0, 40}, {0, 255, 0, 255}, {0, 0, 255, 0}});
    const std::array<std::uint32_t, 4> rgb565{0xf800, 0x07e0, 0x001f, 0};
    const std::array<std::uint32_t, 4> rgba{0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
    const std::array<std::uint32_t, 4> abgr{0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000};
    const struct {
        const char* name;
        const Image& picture;
        BmpLayout layout;
    } cases[] = {
        {"1 bit", two, {.depth = 1}},
        {"4 bits", five, {.depth = 4}},
        {"8 bits", five, {.depth = 8}},
        {"8 bits, oldest header", five, {.depth = 8, .header_size = 12}},
        {"16 bits 5-5-5", five, {.depth = 16}},
        {"16 bits 5-6-5 fields", five, {.depth = 16, .compression = 3, .masks = rgb565}},
        {"24 bits", five, {.depth = 24}},
        {"24 bits top-down", five, {.depth = 24, .top_down = true}},
        {"32 bits with alpha", translucent, {.depth = 32}},
        {"32 bits, alpha fields after the header",
         translucent,
         {.depth = 32, .compression = 6, .masks = abgr}},
        {"32 bits, fields in a V5 header",
         translucent,
         {.depth = 32, .compression = 3, .header_size = 124, .masks = rgba}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image decoded = decode_bytes(dir, "a.bmp", test::encode_bmp(c.picture, c.layout));
        ASSERT_EQ(decoded.width, 5);
        ASSERT_EQ(decoded.height, 3);
        EXPECT_EQ(decoded.pixels, c.picture.pixels);
    }
}

TEST(BmpReader, UnusedFourthByteMeansOpaque) {
    test::TempDir dir;
    const Image stored = pattern({{255, 0, 0, 0}, {0, 0, 255, 0}});
    const Image decoded = decode_bytes(dir, "a.bmp", test::encode_bmp(stored, {.depth = 32}));
    EXPECT_EQ(decoded.pixels, pattern({RED, BLUE}).pixels);
}

TEST(BmpReader, RunLengthStreamsWithMovesAndSkippedPixels) {
    test::TempDir dir;
    // 4x3, stored bottom-up: a run of four, a literal run of three then a move right, a run of
    // two and the end of the bitmap; skipped pixels stay transparent.
    const std::string rle8(
        "\x04\x00\x00\x00"
        "\x00\x03\x01\x02\x01\x00"
        "\x00\x02\x01\x00\x00\x00"
        "\x02\x02\x00\x01",
        20);
    const Image eight =
        decode_bytes(dir, "a.bmp", test::rle_bmp(4, 3, 8, {0xff0000, 0x00ff00, 0x0000ff}, rle8));
    const std::vector<Pixel> expected8 = {BLUE,  BLUE,  CLEAR, CLEAR, GREEN, BLUE,
                                          GREEN, CLEAR, RED,   RED,   RED,   RED};
    // 6x1 in nibbles: a run alternating colours 1 and 2, then three literal pixels 0, 1, 2.
    const std::string rle4("\x03\x12\x00\x03\x01\x20\x00\x01", 8);
    const Image four =
        decode_bytes(dir, "b.bmp", test::rle_bmp(6, 1, 4, {0xff0000, 0x00ff00, 0x0000ff}, rle4));
    const std::vector<Pixel> expected4 = {GREEN, BLUE, GREEN, RED, GREEN, BLUE};
    for (const auto& [image, expected] :
         {std::pair{&eight, &expected8}, std::pair{&four, &expected4}}) {
        ASSERT_EQ(image->pixels.size(), expected->size() * 4);
        for (std::size_t i = 0; i < expected->size(); ++i) {
            EXPECT_EQ(test::pixel_at(*image, static_cast<int>(i) % image->width,
                                     static_cast<int>(i) / image->width),
                      (*expected)[i])
                << "pixel " << i;
        }
    }
}

TEST(IconReader, BitmapEntryTakesTransparencyFromItsMask) {
    test::TempDir dir;
    // 2x2 at 8 bits: header, two palette colours, two padded rows, two padded mask rows. The
    // stored rows are bottom-up; the mask hides the top-right pixel.
    std::string entry = test::encode_bmp(pattern({RED, BLUE}), {.depth = 8}).substr(14);
    entry.resize(40);
    entry.replace(4, 8, std::string("\x02\0\0\0\x04\0\0\0", 8));  // 2 wide, 2x2 tall
    entry.replace(32, 4, std::string("\x02\0\0\0", 4));           // two colours
    entry += std::string(
        "\0\0\xff\0"
        "\xff\0\0\0",
        8);  // red, blue
    entry += std::string(
        "\0\1\0\0"
        "\1\0\0\0",
        8);  // bottom: red blue; top: blue red
    entry += std::string(
        "\0\0\0\0"
        "\x40\0\0\0",
        8);  // top row: second pixel masked
    const Image decoded = decode_bytes(dir, "a.ico", test::icon_of({entry}));
    ASSERT_EQ(decoded.width, 2);
    ASSERT_EQ(decoded.height, 2);
    EXPECT_EQ(test::pixel_at(decoded, 0, 0), BLUE);
    EXPECT_EQ(test::pixel_at(decoded, 1, 0)[3], 0);
    EXPECT_EQ(test::pixel_at(decoded, 0, 1), RED);
    EXPECT_EQ(test::pixel_at(decoded, 1, 1), BLUE);
}

// Every entry of this file shares one payload that cannot be decoded, except the largest. The
// directory is read once and only the chosen entry is decoded: a reader that decoded every entry
// (or each one once per look at the directory) would fail or take minutes.
TEST(IconReader, DecodesOnlyTheLargestOfManyEntries) {
    test::TempDir dir;
    const std::string good = encode_ico({test::solid_image(32, 32, GREEN)}).substr(22);
    std::string stub(40, '\0');  // a 16x16 header with no pixels after it
    stub.replace(0, 16, std::string("\x28\0\0\0\x10\0\0\0\x20\0\0\0\1\0\x20\0", 16));
    const std::size_t count = 65535;
    std::string icon("\0\0\1\0\xff\xff", 6);
    const std::size_t stub_at = 6 + 16 * count;
    const std::size_t good_at = stub_at + stub.size();
    for (std::size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        const std::size_t size = last ? good.size() : stub.size();
        const std::size_t at = last ? good_at : stub_at;
        icon.append(std::string("\x10\x10\0\0\1\0\x20\0", 8));
        for (const std::size_t value : {size, at}) {
            for (int b = 0; b < 4; ++b) {
                icon.push_back(static_cast<char>((value >> (8 * b)) & 0xff));
            }
        }
    }
    icon += stub + good;
    const Image decoded = decode_bytes(dir, "many.ico", icon);
    ASSERT_EQ(decoded.width, 32);
    EXPECT_EQ(test::pixel_at(decoded, 20, 20), GREEN);
}

std::string cut(const std::string& bytes, double share) {
    return bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
}

// A run-length stream that moves from a pixel at the bottom left corner to one at the top right
// of a width x height picture: a handful of bytes whose pixels reach over all of it.
std::string spread_by_moves(int width, int height) {
    std::string stream("\x01\x01", 2);
    int x = 1;
    int row = 0;
    while (x < width - 1 || row < height - 1) {
        const int dx = std::min(255, width - 1 - x);
        const int dy = std::min(255, height - 1 - row);
        stream += std::string{'\0', '\2', static_cast<char>(dx), static_cast<char>(dy)};
        x += dx;
        row += dy;
    }
    return test::rle_bmp(width, height, 8, {0x000000, 0xff0000},
                         stream + std::string("\1\1\0\1", 4));
}

// A run-length picture holds only the rectangle its stream wrote, placed on its picture; the
// rest is transparent and costs nothing. A stream whose moves spread a few pixels over a picture
// far larger than its bytes could fill is refused.
TEST(BmpReader, RunLengthPictureHoldsOnlyTheRectangleItWrote) {
    const struct {
        const char* name;
        std::string file;
        int left, top, width, height;  // the written rectangle
    } cases[] = {
        {"end of bitmap at once",
         test::rle_bmp(20000, 20000, 8, {0xff0000}, std::string("\0\1", 2)), 0, 0, 0, 0},
        // A move to (37, 50), a run of five, the end of the row, three literal pixels; rows are
        // stored bottom-up, so the rectangle's top is 200 - 1 - 51.
        {"a few pixels inside",
         test::rle_bmp(300, 200, 8, {0xff0000, 0x00ff00, 0x0000ff},
                       std::string("\0\2\x25\x32\x05\x01\0\0\0\3\1\2\1\0\0\1", 16)),
         0, 148, 42, 2},
        {"moves over a picture's worth of memory", spread_by_moves(4096, 4096), 0, 0, 4096, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlacedImage bitmap = detail::read_bmp(c.file);
        EXPECT_EQ(bitmap.left, c.left);
        EXPECT_EQ(bitmap.top, c.top);
        EXPECT_EQ(bitmap.image.width, c.width);
        EXPECT_EQ(bitmap.image.height, c.height);
        EXPECT_EQ(bitmap.image.pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4);
    }
    const PlacedImage inside = detail::read_bmp(cases[1].file);
    EXPECT_EQ(test::pixel_at(inside.image, 37, 1), GREEN);
    EXPECT_EQ(test::pixel_at(inside.image, 41, 1), GREEN);
    EXPECT_EQ(test::pixel_at(inside.image, 0, 0), GREEN);
    EXPECT_EQ(test::pixel_at(inside.image, 1, 0), BLUE);
    EXPECT_EQ(test::pixel_at(inside.image, 3, 0), CLEAR);
    EXPECT_EQ(test::pixel_at(inside.image, 36, 1), CLEAR);
    // Made whole, the picture is as the stream wrote it.
    test::TempDir dir;
    const Image whole = decode_bytes(dir, "inside.bmp", cases[1].file);
    ASSERT_EQ(whole.width, 300);
    EXPECT_EQ(test::pixel_at(whole, 37, 149), GREEN);
    EXPECT_EQ(test::pixel_at(whole, 2, 148), GREEN);
    EXPECT_EQ(test::pixel_at(whole, 36, 149), CLEAR);
    EXPECT_EQ(test::pixel_at(whole, 299, 0), CLEAR);

    for (const auto& [width, height] : {std::pair{4097, 4096}, std::pair{20000, 20000}}) {
        const std::string file = spread_by_moves(width, height);
        EXPECT_THROW(
            {
                try {
                    (void)detail::read_bmp(file);
                } catch (const detail::UnreadableImage& error) {
                    EXPECT_THAT(error.what(),
                                testing::MatchesRegex("its [0-9]+ bytes of run-length data reach "
                                                      "over [0-9]+x[0-9]+ pixels, far more than "
                                                      "such data fills"));
                    throw;
                }
            },
            detail::UnreadableImage)
            << width << "x" << height;
    }
}

TEST(Decode, RefusesDamagedDataInsteadOfFillingItIn) {
    test::TempDir dir;
    const std::string plain = test::encode_bmp(pattern({RED, BLUE}), {.depth = 24});
    const Image noise = test::noise_image(64, 64, 7);
    const std::string png = test::encode_as(noise, ".png");
    const std::string interlaced = test::encode_as(noise, ".png[interlace]");
    test::TiffPicture strips{.width = 64, .height = 64, .pixel = {10, 20, 30}};
    test::TiffPicture no_map{.photometric = 3, .colour_map = false, .pixel = {7}};
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"pixels_cut.bmp", plain.substr(0, plain.size() - 3)},
        {"rle_stops_early.bmp", test::rle8_stopping_early()},
        {"rle_run_past_row.bmp", test::rle_bmp(4, 1, 8, {0xff0000}, std::string("\x05\0\0\1", 4))},
        {"rle_colour_not_in_palette.bmp",
         test::rle_bmp(4, 1, 8, {0xff0000}, std::string("\x04\x07\0\1", 4))},
        {"entry_cut.ico", test::icon_with_cut_bitmap()},
        {"data_ends_early.gif", test::gif_with_pixels(16, 16, 10)},
        {"cut_in_scan.jpg", test::jpeg_cut_in_scan()},
        // Each library words these its own way, or decodes them with the wrong pixels.
        {"wrong_zlib_checksum.png", test::png_with_wrong_zlib_checksum(png)},
        {"half_of_the_rows.png", test::png_with_share_of_rows(png, 0.5)},
        {"interlaced_short_data.png", test::png_with_share_of_rows(interlaced, 0.6)},
        {"no_image_data.png", test::png_without_image_data(png)},
        {"cut_in_half.png", cut(png, 0.5)},
        {"cut_in_its_header.jpg", test::encode_as(noise, ".jpg").substr(0, 150)},
        {"cut_in_its_strip.tif", cut(test::tiff_of(strips), 0.5)},
        {"deflate_cut_short.tif", cut(test::encode_as(noise, ".tif[compression=deflate]"), 0.8)},
        {"cut_in_half.webp", cut(test::encode_as(noise, ".webp"), 0.5)},
        {"palette_without_colour_map.tif", test::tiff_of(no_map)},
        {"damaged_in_restart_interval.jpg", test::jpeg_damaged_in_restart_interval()},
        // The stray bytes are harmless, but they are the first warning told: the damage behind
        // them is only counted.
        {"stray_bytes_then_damage.jpg", test::jpeg_with_stray_bytes_before_tables(
                                            test::jpeg_damaged_in_restart_interval(), "xyz")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(dir, c.name, c.bytes), "Cannot read '" + (dir / c.name).string() +
                                                        "': the file is truncated or damaged.")
            << c.name;
    }
    // The complete counterparts decode.
    EXPECT_EQ(decode_bytes(dir, "whole.gif", test::gif_with_pixels(16, 16, 256)).width, 16);
    EXPECT_EQ(decode_bytes(dir, "whole.bmp", plain).width, 5);
}

// Valid files the image library renders wrongly on its own.
TEST(Decode, OddButValidFilesDecodeAsStored) {
    test::TempDir dir;
    // An extra sample marked unspecified is no alpha: the red stays opaque.
    const Image tiff = decode_bytes(dir, "unspecified_extra.tif",
                                    test::tiff_of({.extra_samples = {0}, .pixel = {255, 0, 0, 0}}));
    EXPECT_EQ(test::pixel_at(tiff, 1, 1), RED);
    // Alpha marked as such still counts.
    const Image alpha = decode_bytes(
        dir, "alpha.tif", test::tiff_of({.extra_samples = {2}, .pixel = {255, 0, 0, 0}}));
    EXPECT_EQ(test::pixel_at(alpha, 1, 1)[3], 0);
    // A palette picture takes its colours from its map.
    const Image palette =
        decode_bytes(dir, "palette.tif", test::tiff_of({.photometric = 3, .pixel = {200}}));
    EXPECT_EQ(test::pixel_at(palette, 1, 1), (Pixel{200, 55, 0, 255}));
}

// The first frame of a GIF lies on its logical screen, transparent where it does not reach,
// whatever the screen's size; a frame reaching past the screen widens it.
TEST(Decode, GifFrameIsPlacedOnItsScreen) {
    test::TempDir dir;
    const struct {
        const char* name;
        int screen_width, screen_height, left, top, width, height;
        int decoded_width, decoded_height;
    } cases[] = {
        {"small frame", 64, 64, 10, 20, 8, 8, 64, 64},
        {"screen over 2048 pixels", 3000, 2100, 100, 2000, 8, 8, 3000, 2100},
        {"frame past the screen", 16, 16, 10, 4, 8, 8, 18, 16},
        {"whole screen", 8, 8, 0, 0, 8, 8, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image decoded =
            decode_bytes(dir, "frame.gif",
                         test::gif_frame_on_screen(c.screen_width, c.screen_height, c.left, c.top,
                                                   c.width, c.height));
        ASSERT_EQ(decoded.width, c.decoded_width);
        ASSERT_EQ(decoded.height, c.decoded_height);
        EXPECT_EQ(test::pixel_at(decoded, c.left, c.top), RED);
        EXPECT_EQ(test::pixel_at(decoded, c.left + c.width - 1, c.top + c.height - 1), RED);
        if (c.left > 0) {
            EXPECT_EQ(test::pixel_at(decoded, 0, 0), CLEAR);
            EXPECT_EQ(test::pixel_at(decoded, c.left - 1, c.top), CLEAR);
        }
        if (c.top + c.height < c.decoded_height) {
            EXPECT_EQ(test::pixel_at(decoded, c.left, c.top + c.height), CLEAR);
        }
    }
}

// Stray bytes between header segments make libjpeg warn, but leave every pixel as stored.
TEST(Decode, JpegWithStrayBytesBetweenSegmentsDecodesAsStored) {
    test::TempDir dir;
    const std::string jpeg = test::encode_as(test::noise_image(48, 40, 5), ".jpg");
    const Image stored = decode_bytes(dir, "stored.jpg", jpeg);
    std::string twice = test::jpeg_with_stray_bytes_before_tables(jpeg, "ab");
    twice.insert(twice.find("\xff\xc4"), "\x01");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"letters", test::jpeg_with_stray_bytes_before_tables(jpeg, "abc")},
        {"stuffed zero and fill bytes",
         test::jpeg_with_stray_bytes_before_tables(jpeg, std::string("\0\xff\0\xff\xff", 5))},
        {"before two segments", twice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_bytes(dir, "stray.jpg", c.bytes).pixels, stored.pixels);
    }
}

TEST(Decode, OnlyTheAcceptedFormatsAreRead) {
    test::TempDir dir;
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10000\" height=\"10000\">"
        "<rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"portable.jpg", std::string("P6\n2 2\n255\n") + std::string(12, '\x7f')},
        {"document.tif",
         "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n"},
        {"cursor.ico", std::string("\0\0\2\0\1\0", 6) + std::string(40, '\0')},
        {"short.webp", "RIFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(dir, c.name, c.bytes),
                  "Cannot read '" + (dir / c.name).string() +
                      "': the content is not a BMP, GIF, ICO, JPEG, PNG, SVG, TIFF or WebP image.")
            << c.name;
    }
    // The library's other loaders stay blocked for anything else in the process as well.
    EXPECT_THROW(vips::VImage::new_from_buffer(svg.data(), svg.size(), ""), vips::VError);
    vips_error_clear();
    // Nor is any of the library's loader modules loaded, which would cost every run its start-up.
    const std::string mapped = test::read_file("/proc/self/maps");
    EXPECT_NE(mapped.find("libvips"), std::string::npos);
    EXPECT_EQ(mapped.find("vips-modules"), std::string::npos);
}

TEST(Decode, RefusesPathsThatAreNotRegularFiles) {
    test::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.png");
    for (const char* name : {"pipe.png", "folder.png"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT([&] { (void)decode_image(dir / name); },
                    testing::ThrowsMessage<Error>(
                        testing::StrEq("'" + (dir / name).string() + "' is not a regular file.")));
    }
}

}  // namespace
}  // namespace brimvane
