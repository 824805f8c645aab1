// Decoding sources to RGBA and rendering squares.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "brimvane/decode.hpp"
#include "brimvane/image.hpp"
#include "brimvane/render.hpp"
#include "common/memory_budget.hpp"
#include "damaged_sources.hpp"
#include "engine/decode/decode.hpp"
#include "engine/decode/jpeg_markers.hpp"
#include "engine/encode/ico_writer.hpp"
#include "engine/render/background.hpp"
#include "engine/render/geometry.hpp"
#include "file_io.hpp"
#include "image_fixtures.hpp"
#include "temp_dir.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;
using test::Pixel;
using test::pixel_at;
using test::solid_image;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StrEq;
using testing::ThrowsMessage;
using vips::VImage;

// Channels run red, green, blue, alpha. CLEAR has zero colour as well as zero alpha, and near()
// compares all four channels, so a transparent pixel that kept a visible colour does not match it.
constexpr Pixel RED = {255, 0, 0, 255};
constexpr Pixel GREEN = {0, 255, 0, 255};
constexpr Pixel BLUE = {0, 0, 255, 255};
constexpr Pixel CLEAR = {0, 0, 0, 0};

::testing::AssertionResult near(Pixel actual, Pixel expected, int tolerance) {
    // Each channel is judged alone and the bound is inclusive: with tolerance 40, a red of 215
    // passes against 255 and 214 fails. Alpha gets the same tolerance as the colours. The int()
    // casts below make the message print numbers instead of characters.
    for (int i = 0; i < 4; ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance) {
            return ::testing::AssertionFailure()
                   << "pixel (" << int(actual[0]) << "," << int(actual[1]) << "," << int(actual[2])
                   << "," << int(actual[3]) << ") expected (" << int(expected[0]) << ","
                   << int(expected[1]) << "," << int(expected[2]) << "," << int(expected[3])
                   << ") within " << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

// Width x height image: left half `left`, right half `right`.
Image halves(int width, int height, Pixel left, Pixel right) {
    // Columns from width / 2 on are repainted, so with an odd width the right part gets the extra
    // column: 7 wide gives 3 left and 4 right.
    Image image = solid_image(width, height, left);
    for (int y = 0; y < height; ++y) {
        for (int x = width / 2; x < width; ++x) {
            test::set_pixel(image, x, y, right);
        }
    }
    return image;
}

// ---- Decoding ----

TEST(DecodeImage, ReadsEveryInputFormat) {
    test::TempDir dir;
    // The seam lies at x = 20. The samples at x = 2 and x = 37 stay far from it, because lossy
    // formats smear colours across such an edge.
    const Image source = halves(40, 20, RED, BLUE);
    // Lossy formats keep colours only approximately.
    const struct {
        std::string name;
        int tolerance;
    } cases[] = {{"a.png", 0},   {"a.gif", 0},  {"a.bmp", 0},   {"a.tif", 0},
                 {"a.webp", 40}, {"a.jpg", 40}, {"a.jpeg", 40}, {"a.tiff", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The library writes BMP only through a module the engine never loads.
        if (c.name == "a.bmp") {
            test::write_file(dir / c.name, test::encode_bmp(source, {}));
        } else {
            test::save(source, dir / c.name);
        }
        const Image decoded = decode_image(dir / c.name);
        // These checks are ASSERTs because pixel_at below relies on the size: a wrongly sized
        // result must end the test before a pixel outside it is read.
        ASSERT_EQ(decoded.width, 40);
        ASSERT_EQ(decoded.height, 20);
        ASSERT_EQ(decoded.pixels.size(), 40u * 20 * 4);
        EXPECT_TRUE(near(pixel_at(decoded, 2, 10), RED, c.tolerance));
        EXPECT_TRUE(near(pixel_at(decoded, 37, 10), BLUE, c.tolerance));
    }
}

// An icon file with a PNG entry per image, in the order given.
std::string icon_file(const std::vector<Image>& entries) {
    // The literals contain NUL bytes, so their lengths are given explicitly; without them the
    // string would end at the first byte. The count is written as a single byte followed by zero,
    // which limits the helper to 255 entries.
    std::string header("\0\0\1\0", 4);
    header.push_back(static_cast<char>(entries.size()));
    header.push_back('\0');
    std::string data;
    // Picture data starts after the 6-byte header and one 16-byte directory record per entry, so
    // for three entries the first offset is 6 + 48 = 54. It is worked out before the loop because
    // each record needs its offset while the header is still growing.
    std::size_t offset = 6 + 16 * entries.size();
    for (const Image& entry : entries) {
        // write_to_buffer hands over memory that the caller must release with g_free, so the bytes
        // are copied into a string first.
        const std::string png = [&] {
            std::size_t size = 0;
            void* bytes = nullptr;
            test::as_vips(entry).write_to_buffer(".png", &bytes, &size);
            std::string out(static_cast<const char*>(bytes), size);
            g_free(bytes);
            return out;
        }();
        // Appends the low 32 bits with the least significant byte first, as the icon format
        // requires: 54 becomes 36 00 00 00 in hex.
        const auto put32 = [&](std::size_t value) {
            for (int i = 0; i < 4; ++i) {
                header.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
            }
        };
        // A side is stored in one byte, where the format reads 0 as 256. The remainder gives
        // exactly that: 48 stays 48 and 256 becomes 0.
        header.push_back(static_cast<char>(entry.width % 256));
        header.push_back(static_cast<char>(entry.height % 256));
        header.append(std::string("\0\0\1\0\x20\0", 6));  // no palette, 1 plane, 32 bits
        put32(png.size());
        put32(offset);
        offset += png.size();
        data += png;
    }
    return header + data;
}

// The largest entry sits in the middle, so a decoder that took the first or the last one would
// fail on both size and colour.
TEST(DecodeImage, IconFileGivesItsLargestEntry) {
    test::TempDir dir;
    test::write_file(dir / "app.ico",
                     icon_file({solid_image(16, 16, BLUE), solid_image(48, 48, GREEN),
                                solid_image(32, 32, RED)}));
    const Image decoded = decode_image(dir / "app.ico");
    EXPECT_EQ(decoded.width, 48);
    EXPECT_EQ(decoded.height, 48);
    EXPECT_TRUE(near(pixel_at(decoded, 24, 24), GREEN, 0));
}

// Our own icon files must load in the image library too: bitmap entries with their alpha, and
// the largest entry (the PNG one at 256) chosen.
TEST(DecodeImage, ReadsIconFilesWeWrite) {
    test::TempDir dir;
    // The three colour values differ, so swapped channels would show, and an alpha of 128 would be
    // lost if transparency were read as merely on or off.
    const Pixel translucent{10, 200, 30, 128};
    test::write_file(dir / "bitmaps.ico",
                     encode_ico({solid_image(16, 16, RED), solid_image(48, 48, translucent)}));
    const Image bitmaps = decode_image(dir / "bitmaps.ico");
    ASSERT_EQ(bitmaps.width, 48);
    EXPECT_TRUE(near(pixel_at(bitmaps, 5, 40), translucent, 0));

    test::write_file(dir / "mixed.ico",
                     encode_ico({solid_image(32, 32, RED), solid_image(256, 256, BLUE)}));
    const Image mixed = decode_image(dir / "mixed.ico");
    ASSERT_EQ(mixed.width, 256);
    EXPECT_TRUE(near(pixel_at(mixed, 200, 100), BLUE, 0));
}

TEST(DecodeImage, ConvertsPixelLayoutsToRgba8) {
    test::TempDir dir;
    const VImage rgba = test::as_vips(solid_image(8, 6, {200, 100, 50, 128}));
    // Builds a one-band picture with the value 90 everywhere, in the size and sample format of the
    // black one, and tags it as grey. The makers below capture this image and rgba by reference,
    // so both must outlive the loop over the cases.
    const VImage grey = VImage::black(8, 6)
                            .new_from_image(std::vector<double>{90})
                            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    const struct {
        std::string name;
        std::function<VImage()> make;
        Pixel expected;
    } cases[] = {
        {"grey.png", [&] { return VImage(grey); }, {90, 90, 90, 255}},
        {"grey_alpha.png", [&] { return grey.bandjoin_const({64}); }, {90, 90, 90, 64}},
        {"rgb16.png",
         [&] {
             // Multiplying by 257 stretches 8-bit values exactly over the 16-bit range: 255
             // becomes 65535 and 200 becomes 51400, whose high byte is 200 again. The arithmetic
             // leaves the samples in another format, so a second cast brings them back to 16 bits
             // before the image is tagged.
             return (rgba.cast(VIPS_FORMAT_USHORT) * 257)
                 .cast(VIPS_FORMAT_USHORT)
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
         },
         {200, 100, 50, 128}},
        {"grey16.png",
         [&] {
             // The same stretch with a single band: 90 becomes 23130, and an 8-bit reading must
             // give 90 back.
             return (grey.cast(VIPS_FORMAT_USHORT) * 257)
                 .cast(VIPS_FORMAT_USHORT)
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
         },
         {90, 90, 90, 255}},
        {"palette.png", [&] { return VImage(rgba); }, {200, 100, 50, 128}},
        {"rgb.tif",
         [&] { return rgba.extract_band(0, VImage::option()->set("n", 3)); },
         {200, 100, 50, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        if (c.name == "palette.png") {
            // This option reduces the colours to an indexed palette, which may shift them
            // slightly. That is why this case is compared within 8 and the others within 1.
            c.make().pngsave(path.c_str(), VImage::option()->set("palette", true));
        } else {
            c.make().write_to_file(path.c_str());
        }
        const Image decoded = decode_image(path);
        ASSERT_EQ(decoded.pixels.size(), 8u * 6 * 4);
        EXPECT_TRUE(near(pixel_at(decoded, 3, 3), c.expected, c.name == "palette.png" ? 8 : 1));
    }
}

TEST(DecodeImage, CmykJpegBecomesOpaqueRgb) {
    test::TempDir dir;
    const fs::path path = dir / "cmyk.jpg";
    // No ink at all: white paper.
    VImage::black(10, 10, VImage::option()->set("bands", 4))
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK))
        .jpegsave(path.c_str());
    const Image decoded = decode_image(path);
    ASSERT_EQ(decoded.width, 10);
    // Both the lossy compression and the conversion from ink to light can move white a little,
    // hence the tolerance. The expected alpha shows that the fourth ink band must not be taken for
    // transparency.
    EXPECT_TRUE(near(pixel_at(decoded, 5, 5), {255, 255, 255, 255}, 12));
}

TEST(DecodeImage, AppliesExifOrientation) {
    test::TempDir dir;
    const fs::path path = dir / "turned.jpg";
    // Stored 40x20, red left and blue right, with "rotate 90 degrees clockwise to display".
    VImage stored = test::as_vips(halves(40, 20, RED, BLUE))
                        .extract_band(0, VImage::option()->set("n", 3))
                        .copy();
    // Metadata is set on the result of copy(), because libvips may share the result of an
    // operation with other users of it.
    stored.set("orientation", 6);
    stored.jpegsave(path.c_str());
    const Image decoded = decode_image(path);
    ASSERT_EQ(decoded.width, 20);
    ASSERT_EQ(decoded.height, 40);
    // A clockwise quarter turn brings the left edge to the top, so red fills the upper 20 rows and
    // blue the lower 20. A turn the other way would pass the size checks but swap these two
    // colours.
    EXPECT_TRUE(near(pixel_at(decoded, 10, 3), RED, 40));
    EXPECT_TRUE(near(pixel_at(decoded, 10, 36), BLUE, 40));
}

TEST(DecodeImage, ConvertsEmbeddedProfileToSrgb) {
    test::TempDir dir;
    const fs::path path = dir / "wide.png";
    // Pure sRGB red expressed in the Display P3 space, with that profile embedded: the stored
    // numbers are far from 255,0,0 but the colour is the same.
    const VImage p3 = test::as_vips(solid_image(8, 8, RED))
                          .icc_transform("p3", VImage::option()->set("input_profile", "srgb"));
    p3.write_to_file(path.c_str());
    // Reads the file through libvips directly, with no colour conversion, to get at the numbers as
    // stored. The Image has four bytes per pixel, so this relies on the alpha band having been
    // kept in the file.
    const Image stored = [&] {
        Image raw{8, 8, {}};
        std::size_t size = 0;
        void* data = VImage::new_from_file(path.c_str()).write_to_memory(&size);
        raw.pixels.assign(static_cast<std::uint8_t*>(data),
                          static_cast<std::uint8_t*>(data) + size);
        g_free(data);
        return raw;
    }();
    // Guards the test itself: if the file already held plain red, the last check would pass even
    // if the profile were ignored.
    ASSERT_FALSE(near(pixel_at(stored, 4, 4), RED, 8)) << "the fixture should not be plain red";
    EXPECT_TRUE(near(pixel_at(decode_image(path), 4, 4), RED, 8));
}

TEST(DecodeImage, BrokenProfileLeavesThePixelsAsStored) {
    // A profile that cannot be read is ignored: the stored numbers are taken as sRGB.
    test::TempDir dir;
    const Pixel stored_colour = {40, 160, 220, 255};
    for (const char* name : {"broken.png", "broken.jpg"}) {
        const fs::path path = dir / name;
        VImage stored = test::as_vips(solid_image(70, 90, stored_colour)).copy();
        std::string garbage(600, 'x');
        // With no free function given, the image does not take over the bytes, so garbage has to
        // stay alive until the file has been written.
        stored.set("icc-profile-data", nullptr, garbage.data(), garbage.size());
        stored.write_to_file(path.c_str());
        const Image decoded = decode_image(path);
        ASSERT_EQ(decoded.width, 70) << name;
        EXPECT_TRUE(near(pixel_at(decoded, 35, 45), stored_colour, 3)) << name;
    }
}

TEST(DecodeImage, DamagedFilesFailWithOneCleanLine) {
    test::TempDir dir;
    test::save(halves(300, 200, RED, BLUE), dir / "good.png");
    test::save(halves(300, 200, RED, BLUE), dir / "good.jpg");
    const std::string png = test::read_file(dir / "good.png");
    const std::string jpg = test::read_file(dir / "good.jpg");
    // A PNG signature and its header chunk take 33 bytes, so cutting at 30 ends inside that chunk,
    // while the half-length cuts lose picture data instead. Literals with embedded NUL bytes are
    // given with explicit lengths.
    const struct {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"empty.png", ""},
        {"text.png", "this is not an image\n"},
        {"cut_header.png", png.substr(0, 30)},
        {"cut_data.png", png.substr(0, png.size() / 2)},
        {"cut.jpg", jpg.substr(0, jpg.size() / 2)},
        {"cut.gif", std::string("GIF89a\x10\x00", 8)},
        {"bad.bmp", std::string("BM\x10\x00\x00\x00garbage", 13)},
        {"bad.ico", std::string("\0\0\1\0\1\0", 6) + "garbage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(dir / c.name, c.bytes);
        // libvips ends its messages with a line break, so its text cannot be passed on unchanged:
        // the message must name the file and stay on one line.
        EXPECT_THAT([&] { (void)decode_image(dir / c.name); },
                    ThrowsMessage<Error>(AllOf(HasSubstr(c.name), Not(HasSubstr("\n")))));
        // The libvips error buffer collects text until it is cleared. Anything left here would
        // turn up in the message of a later failure.
        EXPECT_STREQ(vips_error_buffer(), "");
    }
    // A failure leaves nothing behind that would spoil the next decode.
    EXPECT_EQ(decode_image(dir / "good.png").width, 300);
}

TEST(DecodeImage, RefusesEnormousDimensionsBeforeDecoding) {
    test::TempDir dir;
    // At four bytes per pixel these dimensions would need 160 GB. The refusal has to be an
    // InvalidValue that quotes the size, unlike the Error expected for damaged files.
    test::write_file(dir / "huge.png", test::png_with_header(200000, 200000));
    EXPECT_THAT(
        [&] { (void)decode_image(dir / "huge.png"); },
        ThrowsMessage<InvalidValue>(AllOf(HasSubstr("too large"), HasSubstr("200000x200000"))));
}

// ---- What a source may cost ----

// A picture stored 7x4 with a different colour at each pixel, so that any misplaced pixel shows.
VImage numbered_picture() {
    Image image = solid_image(7, 4, CLEAR);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 7; ++x) {
            // Red tells the column, green the row, and blue numbers the pixels from 0 to 27. The
            // last pixel, x = 6 and y = 3, gets 180, 180, 27, so no value overflows a byte.
            // Unequal sides make a missing quarter turn visible in the dimensions.
            test::set_pixel(image, x, y,
                            {static_cast<std::uint8_t>(30 * x), static_cast<std::uint8_t>(60 * y),
                             static_cast<std::uint8_t>(x + 7 * y), 255});
        }
    }
    return test::as_vips(image);
}

// Copies the samples as they are, without converting them, so the image must already have four
// 8-bit bands for the result to be a valid Image.
Image from_vips_pixels(const VImage& image) {
    Image out{image.width(), image.height(), {}};
    std::size_t size = 0;
    void* data = image.write_to_memory(&size);
    out.pixels.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    g_free(data);
    return out;
}

TEST(DecodeImage, TurnsEveryOrientationAsTheLibraryDoes) {
    test::TempDir dir;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const fs::path path = dir / ("turned" + std::to_string(orientation) + ".tif");
        VImage stored = numbered_picture().copy();
        stored.set("orientation", orientation);
        // TIFF is used because it keeps the pixels exactly, which allows the comparisons below to
        // demand equality. The expected result comes from the library's own autorot.
        stored.tiffsave(path.c_str());
        const VImage shown = VImage::new_from_file(path.c_str()).autorot();
        const Image expected = from_vips_pixels(shown);
        const Image decoded = decode_image(path);
        ASSERT_EQ(decoded.width, expected.width);
        ASSERT_EQ(decoded.height, expected.height);
        EXPECT_EQ(decoded.pixels, expected.pixels);
        // "cover" keeps only the centred square of the picture as shown; with sides of odd
        // difference its offset rounds down on the shown picture, not the stored one.
        const PlacedImage square = detail::decode_source(path, FitMode::cover, {8}, {});
        // Shown as 7x4, the side is 4 and the left offset (7 - 4) / 2 = 1, leaving two columns on
        // the right. Orientations 5 to 8 are shown as 4x7 and get the same offset from the top. In
        // a mirrored picture, offset 1 as shown is offset 2 as stored, so cropping before turning
        // with a rounded-down offset would pick the wrong pixels.
        const int side = std::min(shown.width(), shown.height());
        const Image expected_square = from_vips_pixels(shown.extract_area(
            (shown.width() - side) / 2, (shown.height() - side) / 2, side, side));
        // The placed result reports the width of the whole shown picture, although its image holds
        // only the cropped square.
        EXPECT_EQ(square.width, shown.width());
        EXPECT_EQ(square.image.pixels, expected_square.pixels);
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// How much address space the process has in use.
std::uint64_t address_space_in_use() {
    // The first field of statm is the total virtual size in pages. This is the quantity that
    // RLIMIT_AS bounds, once multiplied by the page size.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Decodes `path` while the process may take only `spare` more bytes of address space than it
// has: gives the decoded picture's size as "WxH", or the error's message.
std::string decode_with_spare_memory(const fs::path& path, std::uint64_t spare) {
    // The pixel budget stays the machine's: only the decode's own allocations meet the limit.
    (void)detail::fits_pixel_budget(1);
    rlimit before{};
    ::getrlimit(RLIMIT_AS, &before);
    rlimit limited = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process is allowed to
    // raise the soft one again after the decode.
    limited.rlim_cur = address_space_in_use() + spare;
    ::setrlimit(RLIMIT_AS, &limited);
    std::string outcome;
    try {
        const Image image = decode_image(path);
        outcome = std::to_string(image.width) + "x" + std::to_string(image.height);
    } catch (const std::exception& error) {
        // Running out of memory also ends up here as text, so a caller comparing against a size
        // such as "2000x3200" sees a failed allocation as a mismatch.
        outcome = error.what();
    }
    ::setrlimit(RLIMIT_AS, &before);
    return outcome;
}

// A picture costs what it holds: one to be turned no more than one that is not, whatever its
// samples, and a header over a few rows of data not the memory of the picture it claims.
TEST(DecodeImage, MemoryFollowsWhatTheFileHolds) {
    test::TempDir dir;
    // Ten float samples a pixel, 40 bytes, turned a quarter: 256 MB in the file's own format,
    // 26 MB as RGBA.
    VImage floats = VImage::black(3200, 2000, VImage::option()->set("bands", 10))
                        .cast(VIPS_FORMAT_FLOAT)
                        .copy();
    floats.set("orientation", 6);
    floats.tiffsave((dir / "turned_floats.tif").c_str(),
                    VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE));
    test::write_file(dir / "claims_15000.png", test::png_with_header(15000, 15000));
    test::write_file(dir / "claims_16000.tif", test::tiff_with_header(16000, 16000));
    constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

    // 200 MiB is about 210 MB: less than the 256 MB of the picture in its own format, but ample
    // for the 26 MB of RGBA. The decode therefore passes only if it never holds the whole picture
    // as floats. The swapped sides confirm that the turn took place.
    EXPECT_EQ(decode_with_spare_memory(dir / "turned_floats.tif", 200 * MIB), "2000x3200");
    // 900 MB and 1 GB as RGBA.
    for (const char* name : {"claims_15000.png", "claims_16000.tif"}) {
        // 300 MiB is about 315 MB, far below either claimed size. Memory for the full picture
        // cannot be had, and the failure must still be reported as an unreadable file, by name.
        const std::string outcome = decode_with_spare_memory(dir / name, 300 * MIB);
        EXPECT_THAT(outcome, AllOf(HasSubstr("Cannot read '"), HasSubstr(name))) << name;
    }
}
#endif

TEST(JpegScans, CountsTheScansTheDecoderMeets) {
    // libvips frees the option list it is given, so each call needs a newly built one.
    const auto saved = [](const VImage& image, vips::VOption* options) {
        void* data = nullptr;
        std::size_t size = 0;
        image.write_to_buffer(".jpg", &data, &size, options);
        std::string bytes(static_cast<const char*>(data), size);
        g_free(data);
        return bytes;
    };
    const VImage colour =
        test::as_vips(test::noise_image(40, 24, 3)).extract_band(0, VImage::option()->set("n", 3));
    const std::string baseline = saved(colour, VImage::option());
    const std::string progressive = saved(colour, VImage::option()->set("interlace", true));
    // A comment holding the bytes of a start-of-scan marker, right after the start of the image.
    const std::string comment = baseline.substr(0, 2) +
                                std::string("\xff\xfe\x00\x06\xff\xda\xff\xda", 8) +
                                baseline.substr(2);
    // A progressive file normally has 10 scans in colour and 6 in grey. Counting stops at the end
    // marker, so two pictures in a row still give 10, and a scan counts once its header is met,
    // even if its data is cut. The start marker takes 2 bytes and the JFIF segment 18, so offset
    // 20 lies between segments. The comment's length of 6 includes its own two bytes and covers
    // both false markers.
    const struct {
        const char* name;
        std::string bytes;
        std::size_t scans;
    } cases[] = {
        {"baseline", baseline, 1},
        {"progressive colour", progressive, 10},
        {"progressive grey", test::jpeg_with_scans(6), 6},
        {"restart markers",
         saved(colour, VImage::option()->set("restart_interval", 1)->set("interlace", true)), 10},
        {"marker bytes inside a segment", comment, 1},
        {"a second picture after the end", progressive + progressive, 10},
        {"cut in its first scan", progressive.substr(0, progressive.find("\xff\xda") + 40), 1},
        {"cut in a segment's length", baseline.substr(0, 21), 0},
        {"nothing but the start", "\xff\xd8", 0},
        {"garbage between segments", baseline.substr(0, 20) + "xyz" + baseline.substr(20), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::count_jpeg_scans(c.bytes), c.scans) << c.name;
    }
    // The count itself does not stop at JPEG_SCAN_LIMIT, so an error message can state the real
    // number.
    EXPECT_EQ(detail::count_jpeg_scans(test::jpeg_with_scans(200)), 200U);
}

TEST(DecodeImage, RefusesJpegsOfMoreScansThanEncodersWrite) {
    test::TempDir dir;
    // One scan over the limit must be refused, and exactly the limit is accepted further down. The
    // expected message spells out 65 and 64, so it has to change together with the constant.
    test::write_file(dir / "many scans.jpg", test::jpeg_with_scans(detail::JPEG_SCAN_LIMIT + 1));
    EXPECT_THAT([&] { (void)decode_image(dir / "many scans.jpg"); },
                ThrowsMessage<Error>(StrEq("Cannot read '" + (dir / "many scans.jpg").string() +
                                           "': the JPEG has 65 scans, more than the 64 "
                                           "accepted.")));
    EXPECT_NO_THROW(detail::check_jpeg_scans(test::jpeg_with_scans(detail::JPEG_SCAN_LIMIT)));
    // libvips's progression decodes as before.
    test::write_file(dir / "progressive.jpg", test::jpeg_with_scans(6));
    EXPECT_EQ(decode_image(dir / "progressive.jpg").width, 64);
}

// ---- Square rendering ----

// Where the opaque source landed on a transparent canvas.
struct Box {
    // x and y are the top left corner on the canvas. The box covers columns x to x + width - 1,
    // and rows likewise.
    int x, y, width, height;
};

TEST(PrepareSquare, ContainCentresWithTheOddPixelRightOrBelow) {
    // The longer side fills the canvas, the shorter is rounded but kept at 1 or more, and half the
    // spare space, rounded down, goes first. 5x3 at 8 gives a height of 4.8, so 5, and an offset
    // of (8 - 5) / 2 = 1. 1000x1 at 64 would give 0.064, is raised to 1, and lands at 63 / 2 = 31.
    const struct {
        int width, height, size;
        Box box;
    } cases[] = {
        {200, 100, 64, {0, 16, 64, 32}}, {8, 3, 8, {0, 2, 8, 3}},
        {100, 200, 64, {16, 0, 32, 64}}, {3, 8, 8, {2, 0, 3, 8}},
        {16, 16, 256, {0, 0, 256, 256}}, {1000, 1, 64, {0, 31, 64, 1}},
        {5, 3, 8, {0, 1, 8, 5}},         {1, 1, 1, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.size);
        const Image square = prepare_square(solid_image(c.width, c.height, RED), c.size,
                                            FitMode::contain, "transparent");
        ASSERT_EQ(square.width, c.size);
        ASSERT_EQ(square.height, c.size);
        for (int y = 0; y < c.size; ++y) {
            for (int x = 0; x < c.size; ++x) {
                const bool inside = x >= c.box.x && x < c.box.x + c.box.width && y >= c.box.y &&
                                    y < c.box.y + c.box.height;
                // ASSERT stops at the first wrong pixel; at size 256 a misplaced box could
                // otherwise report thousands of them.
                ASSERT_TRUE(near(pixel_at(square, x, y), inside ? RED : CLEAR, 1))
                    << "at " << x << "," << y;
            }
        }
    }
}

TEST(PrepareSquare, BackgroundIsPaintedInContainOnly) {
    // Transparent left half, half-transparent red right half.
    const Image source = halves(16, 8, CLEAR, {255, 0, 0, 128});
    // The source keeps its scale of 16x8 and is centred on rows 4 to 11, so row 1 is margin and
    // row 8 is picture. For the blend, red at alpha 128 over opaque blue gives 255 * 128 / 255 =
    // 128 red and 127 blue.
    const Image contained = prepare_square(source, 16, FitMode::contain, "#0000ff");
    EXPECT_TRUE(near(pixel_at(contained, 8, 1), BLUE, 0));                 // margin
    EXPECT_TRUE(near(pixel_at(contained, 2, 8), BLUE, 0));                 // transparent source
    EXPECT_TRUE(near(pixel_at(contained, 13, 8), {128, 0, 127, 255}, 2));  // blended
    for (const FitMode mode : {FitMode::cover, FitMode::stretch}) {
        SCOPED_TRACE(to_text(mode));
        const Image square = prepare_square(source, 16, mode, "#0000ff");
        // In both modes the seam between the halves lands at x = 8: stretch keeps the width, and
        // cover enlarges source columns 4 to 11 twofold. Columns 1 and 14 are clear of it and must
        // keep their own alpha, with no blue behind them.
        EXPECT_EQ(pixel_at(square, 1, 8)[3], 0);
        EXPECT_TRUE(near(pixel_at(square, 14, 8), {255, 0, 0, 128}, 1));
    }
    // A half-transparent background stays half transparent in the margins.
    EXPECT_TRUE(near(pixel_at(prepare_square(source, 16, FitMode::contain, "#00ff0080"), 8, 1),
                     {0, 255, 0, 128}, 0));
}

TEST(PrepareSquare, CoverTakesTheCentredSquare) {
    // Three 10-pixel bands: red, green, blue, side by side and stacked.
    Image wide = solid_image(30, 10, RED);
    Image tall = solid_image(10, 31, RED);
    for (int i = 0; i < 10; ++i) {
        for (int j = 10; j < 30; ++j) {
            test::set_pixel(wide, j, i, j < 20 ? GREEN : BLUE);
            test::set_pixel(tall, i, j, j < 20 ? GREEN : BLUE);
        }
        // The 31st row leaves 21 rows to drop, so the offset is 21 / 2 = 10 and rows 10 to 19, all
        // green, are kept. Rounding up would take in row 20, which is blue.
        test::set_pixel(tall, i, 30, BLUE);
    }
    for (const Image* source : {&wide, &tall}) {
        const Image square = prepare_square(*source, 10, FitMode::cover, "transparent");
        ASSERT_EQ(square.width, 10);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                ASSERT_TRUE(near(pixel_at(square, x, y), GREEN, 0)) << x << "," << y;
            }
        }
    }
}

TEST(PrepareSquare, StretchFillsTheSquare) {
    const Image square = prepare_square(halves(40, 10, RED, BLUE), 20, FitMode::stretch, "#ffffff");
    ASSERT_EQ(square.width, 20);
    ASSERT_EQ(square.height, 20);
    // Rows 0 and 19 are checked because fitting 40x10 inside the square would give only 20x5, with
    // white margins there. The columns keep away from the seam at x = 10, where resampling mixes
    // the colours.
    EXPECT_TRUE(near(pixel_at(square, 2, 0), RED, 0));
    EXPECT_TRUE(near(pixel_at(square, 2, 19), RED, 0));
    EXPECT_TRUE(near(pixel_at(square, 17, 10), BLUE, 0));
}

TEST(PrepareSquare, HiddenColourOfTransparentPixelsDoesNotBleed) {
    // Transparent pixels that still carry green, beside opaque red.
    const Image source = halves(8, 8, {0, 255, 0, 0}, RED);
    // Halving the size mixes pixels from both sides of the edge. Colours must be weighted by alpha
    // while averaging, or the invisible green would tint the result.
    const Image square = prepare_square(source, 4, FitMode::stretch, "transparent");
    for (int x = 0; x < 4; ++x) {
        const Pixel p = pixel_at(square, x, 2);
        // At very low alpha a colour is recovered by dividing tiny rounded numbers and means
        // little, so such pixels are skipped.
        if (p[3] > 8) {
            EXPECT_LE(p[1], 2) << "green leaked into x = " << x << " (alpha " << int(p[3]) << ")";
        }
    }
    // Makes sure that at least one pixel beside the edge was really tested above; with x = 1
    // empty, the check for green could pass without any mixing.
    EXPECT_GT(pixel_at(square, 1, 2)[3], 8) << "the edge should be partly covered";
}

TEST(PrepareSquare, EverySizeComesOutExact) {
    std::vector<int> all_sizes;
    for (int size = 1; size <= 24; ++size) {
        all_sizes.push_back(size);
    }
    all_sizes.insert(all_sizes.end(), {63, 127, 255, 256, 257});
    const std::vector<int> some_sizes = {1, 3, 17, 257};
    // Extreme aspect ratios at every size; a large odd-sided source, slower to resample, at some.
    const struct {
        Image source;
        const std::vector<int>& sizes;
    } cases[] = {
        {solid_image(1, 1, RED), all_sizes},    {solid_image(7, 3, RED), all_sizes},
        {solid_image(3, 7, RED), all_sizes},    {solid_image(1000, 1, RED), all_sizes},
        {solid_image(1, 1000, RED), all_sizes}, {solid_image(997, 991, RED), some_sizes},
    };
    for (const auto& c : cases) {
        for (const FitMode mode : {FitMode::contain, FitMode::cover, FitMode::stretch}) {
            for (const int size : c.sizes) {
                SCOPED_TRACE(testing::Message() << c.source.width << "x" << c.source.height << " "
                                                << to_text(mode) << " at " << size);
                const Image square = prepare_square(c.source, size, mode, "#336699");
                ASSERT_EQ(square.width, size);
                ASSERT_EQ(square.height, size);
                // The buffer must be exactly four bytes per pixel, with no padding at the end of
                // rows.
                ASSERT_EQ(square.pixels.size(), std::size_t(size) * size * 4);
            }
        }
    }
}

TEST(PrepareSquare, HugeReductionsWork) {
    // Far beyond what an exact Lanczos pass accepts in one step.
    const Image square =
        prepare_square(solid_image(4000, 3000, GREEN), 3, FitMode::stretch, "transparent");
    ASSERT_EQ(square.width, 3);
    EXPECT_TRUE(near(pixel_at(square, 1, 1), GREEN, 0));
    // Scaled to a width of 1, the height of 2 shrinks to far less than a pixel, yet a square must
    // still come out.
    EXPECT_EQ(prepare_square(solid_image(6000, 2, RED), 1, FitMode::contain, "transparent").width,
              1);
}

TEST(PrepareSquare, RefusesBadBackgroundInEveryModeAndImpossibleSizes) {
    const Image source = solid_image(4, 4, RED);
    // Cover and stretch do not paint the background, but a malformed one must be refused there
    // too, so that the same input is not accepted in one mode and rejected in another.
    for (const FitMode mode : {FitMode::contain, FitMode::cover, FitMode::stretch}) {
        EXPECT_THAT([&] { (void)prepare_square(source, 8, mode, "red"); },
                    ThrowsMessage<InvalidValue>(
                        StrEq("Background must be 'transparent', #RRGGBB, or #RRGGBBAA.")))
            << to_text(mode);
    }
    EXPECT_THAT([&] { (void)prepare_square(source, 200000, FitMode::contain, "transparent"); },
                ThrowsMessage<InvalidValue>(StrEq("Size 200000 is too large to render.")));
    // A zero size and an image without pixels leave nothing to scale, and both must end in the
    // same error type as the oversized request.
    EXPECT_THROW(prepare_square(source, 0, FitMode::contain, "transparent"), InvalidValue);
    EXPECT_THROW(prepare_square(Image{}, 8, FitMode::contain, "transparent"), InvalidValue);
}

TEST(ScaleImage, GivesExactDimensions) {
    // Called directly, without the fitting and background steps of prepare_square. The sample lies
    // in the last row, so an edge left unfilled would show.
    const Image scaled = detail::scale_image(solid_image(256, 256, BLUE), 48, 48);
    ASSERT_EQ(scaled.width, 48);
    ASSERT_EQ(scaled.height, 48);
    EXPECT_TRUE(near(pixel_at(scaled, 0, 47), BLUE, 0));
}

}  // namespace
}  // namespace brimvane
