// Damaged and hostile source files, run through the built program one at a time: each ends the
// run with status 1 and one line on the error stream, after its "Processing" line, and writes
// nothing at all. Headers that claim enormous pictures are refused from the header alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <string>

#include "damaged_sources.hpp"
#include "faults_support.hpp"
#include "image_fixtures.hpp"

namespace brimvane::faults {
namespace {

using test::png_with_header;

std::string cut(std::string bytes, double share) {
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
    return bytes;
}

// A JPEG whose frame header claims `width` x `height`; the rest of the file is a real image.
std::string jpeg_claiming(std::uint16_t width, std::uint16_t height) {
    std::string jpeg = noise_image(16, 16, ".jpg");
    const std::size_t frame = jpeg.find("\xff\xc0");
    if (frame == std::string::npos) {
        throw std::runtime_error("no baseline frame header");
    }
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xff);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xff);
    return jpeg;
}

// A real JPEG whose frame header names process `marker` (0xC0 to 0xCF) with `precision` bits.
std::string jpeg_with_frame(std::uint8_t marker, std::uint8_t precision) {
    std::string jpeg = noise_image(16, 16, ".jpg");
    const std::size_t frame = jpeg.find("\xff\xc0");
    if (frame == std::string::npos) {
        throw std::runtime_error("no baseline frame header");
    }
    jpeg[frame + 1] = static_cast<char>(marker);
    jpeg[frame + 4] = static_cast<char>(precision);
    return jpeg;
}

// A BMP header (and a few pixel bytes) claiming width x height at 32 bits per pixel.
std::string bmp_claiming(std::int32_t width, std::int32_t height) {
    std::string bmp = "BM";
    const auto u32 = [&bmp](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bmp.push_back(static_cast<char>(value >> (8 * i)));
        }
    };
    const auto u16 = [&bmp](std::uint32_t value) {
        bmp.push_back(static_cast<char>(value));
        bmp.push_back(static_cast<char>(value >> 8));
    };
    u32(54 + 16);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));
    u16(1);
    u16(32);
    for (int i = 0; i < 6; ++i) {
        u32(0);
    }
    bmp.append(16, '\x7f');
    return bmp;
}

// A TIFF of one 8-bit grey strip whose tags claim width x height.
std::string tiff_claiming(std::uint32_t width, std::uint32_t height) {
    std::string tiff("II*\0\x08\0\0\0", 8);
    const auto u16 = [&tiff](std::uint32_t value) {
        tiff.push_back(static_cast<char>(value));
        tiff.push_back(static_cast<char>(value >> 8));
    };
    const auto u32 = [&u16](std::uint32_t value) {
        u16(value & 0xffff);
        u16(value >> 16);
    };
    const std::uint32_t tags[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                                     {259, 3, 1},     {262, 3, 1},      {273, 4, 200},
                                     {277, 3, 1},     {278, 4, height}, {279, 4, 16}};
    u16(std::size(tags));
    for (const auto& tag : tags) {
        u16(tag[0]);
        u16(tag[1]);
        u32(1);
        u32(tag[2]);
    }
    u32(0);
    tiff.resize(216, '\x40');
    return tiff;
}

// A small grey TIFF as tiff_claiming makes, of `bits` bits a sample.
std::string tiff_of_depth(std::uint8_t bits) {
    std::string tiff = tiff_claiming(4, 4);
    // The BitsPerSample entry: tag 258, type SHORT, count 1, then its value.
    const std::size_t entry = tiff.find(std::string("\x02\x01\x03\0\x01\0\0\0\x08", 9));
    if (entry == std::string::npos) {
        throw std::runtime_error("no BitsPerSample entry");
    }
    tiff[entry + 8] = static_cast<char>(bits);
    return tiff;
}

// An icon directory of one 16x16 entry whose data lies at `offset`, `size` bytes long.
std::string ico_pointing_at(std::uint32_t offset, std::uint32_t size) {
    std::string ico("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0", 14);
    for (const std::uint32_t value : {size, offset}) {
        for (int i = 0; i < 4; ++i) {
            ico.push_back(static_cast<char>(value >> (8 * i)));
        }
    }
    ico.append(40, '\0');
    return ico;
}

constexpr const char* DAMAGED = "': the file is truncated or damaged.";

struct Malformed {
    const char* name;  // test name and file stem
    const char* suffix;
    std::function<std::string()> bytes;
    const char* says = "";  // a part of the error line, when it matters which check refused
};

const Malformed CASES[] = {
    {"TruncatedPng", ".png", [] { return cut(noise_image(64, 64, ".png"), 0.5); }, DAMAGED},
    {"TruncatedJpeg", ".jpg", [] { return cut(noise_image(64, 64, ".jpg"), 0.5); }, DAMAGED},
    {"TruncatedGif", ".gif", [] { return cut(noise_image(64, 64, ".gif"), 0.5); }, DAMAGED},
    {"TruncatedTiff", ".tif", [] { return cut(noise_image(64, 64, ".tif"), 0.5); }, DAMAGED},
    {"TruncatedWebp", ".webp", [] { return cut(noise_image(64, 64, ".webp"), 0.5); }, DAMAGED},
    {"TruncatedBmp", ".bmp",
     [] { return cut(bmp_claiming(64, 64) + std::string(16384, 'x'), 0.5); }},
    {"TruncatedIcon", ".ico", [] { return ico_pointing_at(22, 40).substr(0, 30); }},
    {"AnimationWithBrokenFirstFrame", ".gif", [] { return cut(animated_gif(64, 64), 0.25); }},
    {"TextUnderImageSuffix", ".png", [] { return std::string("this is not an image\n"); }},
    {"WrongMagic", ".png",
     [] {
         std::string png = noise_image(16, 16, ".png");
         png[1] = 'Q';
         return png;
     }},
    {"EmptyPng", ".png", [] { return std::string(); }},
    {"EmptyIcon", ".ico", [] { return std::string(); }},
    {"EmptyBmp", ".bmp", [] { return std::string(); }},
    {"EmptyJpeg", ".jpeg", [] { return std::string(); }},
    {"ZeroWidthPng", ".png", [] { return png_with_header(0, 16); }},
    {"ZeroHeightBmp", ".bmp", [] { return bmp_claiming(16, 0); }},
    {"HugePng", ".png", [] { return png_with_header(200000, 200000); }, "too large"},
    {"HugeJpeg", ".jpg", [] { return jpeg_claiming(65500, 65500); }, "too large"},
    {"HugeTiff", ".tiff", [] { return tiff_claiming(200000, 200000); }, "too large"},
    {"HugeBmp", ".bmp", [] { return bmp_claiming(200000, 200000); }, "too large"},
    {"IconWithNoEntries", ".ico", [] { return std::string("\0\0\1\0\0\0", 6); }},
    {"IconOffsetBeyondTheEnd", ".ico", [] { return ico_pointing_at(99999, 40); }},
    {"IconSizeBeyondTheEnd", ".ico", [] { return ico_pointing_at(22, 0x7fffffff); }},
    {"IconOffsetIntoItsDirectory", ".ico", [] { return ico_pointing_at(2, 40); }},
    // Data that ends early where a library would paint the rest a plain colour.
    {"IconBitmapEntryCutShort", ".ico", test::icon_with_cut_bitmap, "truncated or damaged"},
    {"RunLengthBmpStoppingEarly", ".bmp", test::rle8_stopping_early, "truncated or damaged"},
    {"GifDataEndingEarly", ".gif", [] { return test::gif_with_pixels(64, 64, 100); },
     "truncated or damaged"},
    {"JpegCutInScanWithEndMarker", ".jpg", test::jpeg_cut_in_scan, "truncated or damaged"},
    // Variants the decoder does not read, refused by name rather than in the library's words.
    {"TwelveBitJpeg", ".jpg", [] { return jpeg_with_frame(0xc1, 12); },
     "Cannot read 'TwelveBitJpeg.jpg': 12-bit JPEG is not supported.\n"},
    {"SixteenBitLosslessJpeg", ".jpg", [] { return jpeg_with_frame(0xc3, 16); },
     "Cannot read 'SixteenBitLosslessJpeg.jpg': lossless JPEG is not supported.\n"},
    {"HierarchicalJpeg", ".jpg", [] { return jpeg_with_frame(0xc5, 8); },
     "Cannot read 'HierarchicalJpeg.jpg': hierarchical JPEG is not supported.\n"},
    {"JpegOfOddPrecision", ".jpg", [] { return jpeg_with_frame(0xc0, 9); }, DAMAGED},
    {"ThreeBitTiff", ".tif", [] { return tiff_of_depth(3); },
     "Cannot read 'ThreeBitTiff.tif': 3-bit TIFF is not supported.\n"},
    {"JpegDamagedInRestartInterval", ".jpg", test::jpeg_damaged_in_restart_interval, DAMAGED},
    {"PngWithWrongZlibChecksum", ".png",
     [] { return test::png_with_wrong_zlib_checksum(noise_image(64, 64, ".png")); }, DAMAGED},
    {"PngWithHalfItsRows", ".png",
     [] { return test::png_with_share_of_rows(noise_image(64, 64, ".png"), 0.5); }, DAMAGED},
    {"InterlacedPngWithShortData", ".png",
     [] { return test::png_with_share_of_rows(noise_image(64, 64, ".png[interlace]"), 0.6); },
     DAMAGED},
    {"PngWithoutImageData", ".png",
     [] { return test::png_without_image_data(noise_image(64, 64, ".png")); }, DAMAGED},
    {"TiffCutInItsStrip", ".tif",
     [] {
         return cut(test::tiff_of({.width = 64, .height = 64, .pixel = {1, 2, 3}}), 0.5);
     },
     DAMAGED},
    {"DeflateTiffCutShort", ".tif",
     [] { return cut(noise_image(64, 64, ".tif[compression=deflate]"), 0.8); }, DAMAGED},
    {"PaletteTiffWithoutColourMap", ".tif",
     [] { return test::tiff_of({.photometric = 3, .colour_map = false, .pixel = {7}}); }, DAMAGED},
    // Formats outside the accepted ones, under an accepted suffix.
    {"PortablePixmapUnderJpgSuffix", ".jpg",
     [] { return std::string("P6\n2 2\n255\n") + std::string(12, '\x7f'); },
     "not a BMP, GIF, ICO, JPEG, PNG, SVG, TIFF or WebP image"},
};

void PrintTo(const Malformed& c, std::ostream* out) {
    *out << c.name;
}

class MalformedInput : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedInput, EndsTheRunWithOneLineAndWritesNothing) {
    const Malformed& c = GetParam();
    Scratch scratch;
    const std::string file = std::string(c.name) + c.suffix;
    write_file(scratch.work() / file, c.bytes());

    const Outcome outcome = run_program(
        scratch, {file, "--sizes", "16,32", "--formats", "png,ico,svg", "-o", "out"}, 60);

    EXPECT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "Processing " + file + "...\n");
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_GT(outcome.err.size(), 10U) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(scratch.work() / "out"));
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedInput, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Malformed>& param_info) {
                             return std::string(param_info.param.name);
                         });

// A pipe given as the source would block a reader for ever; it is refused without being opened.
TEST(NotARegularFile, PipeIsRefusedAtOnce) {
    Scratch scratch;
    ASSERT_EQ(mkfifo((scratch.work() / "pipe.png").c_str(), 0600), 0);

    const Outcome outcome = run_program(scratch, {"pipe.png", "-o", "out"}, 60);

    EXPECT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "'pipe.png' is not a regular file.\n");
    EXPECT_FALSE(std::filesystem::exists(scratch.work() / "out"));
}

// Only the first frame of an animation is used: damage after it does not stop the conversion,
// which gives the same pictures as the intact file.
TEST(Animation, BrokenSecondFrameStillConvertsTheFirst) {
    Scratch scratch;
    const std::string intact = animated_gif(64, 64);
    write_file(scratch.work() / "intact.gif", intact);
    write_file(scratch.work() / "broken.gif", cut(intact, 0.75));

    const Args common = {"--sizes",  "16",     "--formats", "png", "--flat",
                         "--naming", "source", "-o",        "out"};
    Args args = {"intact.gif", "broken.gif"};
    args.insert(args.end(), common.begin(), common.end());
    const Outcome outcome = run_program(scratch, args, 60);

    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(scratch.work() / "out" / "broken_16x16.png"),
              read_file(scratch.work() / "out" / "intact_16x16.png"));
}

}  // namespace
}  // namespace brimvane::faults
