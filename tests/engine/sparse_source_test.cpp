// Sources that deliver a small part of a large picture (a GIF's first frame on its logical screen,
// the rows and columns a run-length BMP wrote) hold only that part, and render to the same bytes
// as the whole picture, made in memory with the part placed on it, renders to.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "brimvane/decode.hpp"
#include "brimvane/image.hpp"
#include "brimvane/render.hpp"
#include "damaged_sources.hpp"
#include "engine/decode/decode.hpp"
#include "engine/render/background.hpp"
#include "engine/render/geometry.hpp"
#include "file_io.hpp"
#include "image_fixtures.hpp"
#include "temp_dir.hpp"

namespace brimvane {
namespace {

using test::Pixel;

// Flat colours, a soft edge, half-transparent and fully transparent pixels: what a GIF or BMP
// frame might hold.
Image frame_picture(int width, int height) {
    Image image = test::solid_image(width, height, {0, 0, 0, 0});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((x + 2 * y) % 5 == 0) {
                continue;
            }
            const auto level = static_cast<std::uint8_t>(255 * x / width);
            test::set_pixel(image, x, y,
                            {level, static_cast<std::uint8_t>(255 - level),
                             static_cast<std::uint8_t>(y % 2 == 0 ? 40 : 220), 255});
        }
    }
    return image;
}

void put_u16(std::string& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

// `gif` (one frame covering its whole screen) with its screen set to width x height and its first
// frame moved to (left, top).
std::string on_screen(std::string gif, int width, int height, int left, int top) {
    put_u16(gif, 6, width);
    put_u16(gif, 8, height);
    std::size_t at = 13;
    if ((static_cast<unsigned char>(gif[10]) & 0x80U) != 0) {
        at += 3 * (std::size_t{2} << (static_cast<unsigned char>(gif[10]) & 7U));
    }
    while (gif.at(at) == '!') {  // extensions: introducer, label, sub-blocks
        at += 2;
        while (gif.at(at) != 0) {
            at += 1 + static_cast<unsigned char>(gif[at]);
        }
        ++at;
    }
    EXPECT_EQ(gif.at(at), ',');
    put_u16(gif, at + 1, left);
    put_u16(gif, at + 3, top);
    return gif;
}

// `part` placed at (left, top) of a transparent width x height picture.
Image placed(const Image& part, int width, int height, int left, int top) {
    Image whole = test::solid_image(width, height, {0, 0, 0, 0});
    for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
            test::set_pixel(whole, left + x, top + y, test::pixel_at(part, x, y));
        }
    }
    return whole;
}

constexpr FitMode FITS[] = {FitMode::contain, FitMode::cover, FitMode::stretch};

// Every rendering of the source at `path` equals the same rendering of `whole`, in every fit
// mode, at sizes that reduce, keep and enlarge, over transparent, clear-coloured, opaque and
// half-transparent backgrounds.
void expect_renders_as(const std::filesystem::path& path, const Image& whole) {
    const std::vector<int> sizes = {16, 33, 64, 200, 301, 512};
    for (const FitMode fit : FITS) {
        const PlacedImage source = detail::decode_source(path, fit, sizes, {});
        for (const int size : sizes) {
            for (const char* background : {"transparent", "#ff000000", "#20c040", "#0040ff80"}) {
                ASSERT_EQ(detail::prepare_square_of(source, size, fit,
                                                    detail::parse_background(background), {})
                              .pixels,
                          prepare_square(whole, size, fit, background).pixels)
                    << path.filename() << ", fit " << static_cast<int>(fit) << ", size " << size
                    << ", background " << background;
            }
        }
    }
}

TEST(SparseSource, GifFrameOnItsScreenRendersAsPlacedPlainly) {
    test::TempDir dir;
    const std::string frame_gif = test::encode_as(frame_picture(37, 23), ".gif");
    test::write_file(dir / "frame.gif", frame_gif);
    const Image frame = decode_image(dir / "frame.gif");
    const struct {
        const char* name;
        int screen_width, screen_height, left, top;
        int width, height;  // the picture: the screen, widened by a frame reaching past it
    } cases[] = {
        {"odd place", 300, 200, 101, 57, 300, 200},
        {"far corner", 300, 200, 263, 177, 300, 200},
        {"top left of a tall screen", 60, 400, 0, 0, 60, 400},
        {"past the screen", 40, 30, 20, 15, 57, 38},
        {"screen over 2048 pixels", 2100, 90, 2001, 60, 2100, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".gif");
        test::write_file(path,
                         on_screen(frame_gif, c.screen_width, c.screen_height, c.left, c.top));
        const PlacedImage source = detail::decode_source(path, FitMode::contain, {64}, {});
        // Only the frame's pixels are held.
        EXPECT_EQ(source.image.width, 37);
        EXPECT_EQ(source.image.height, 23);
        EXPECT_EQ(source.width, c.width);
        EXPECT_EQ(source.height, c.height);
        expect_renders_as(path, placed(frame, c.width, c.height, c.left, c.top));
    }
}

TEST(SparseSource, RunLengthBmpRendersAsTheWholePicture) {
    test::TempDir dir;
    // 300x200, rows stored bottom-up: a move to (37, 50), a run of five, the end of the row, three
    // literal pixels, a move by (250, 139) to (253, 190), a run of nine; then the end of the
    // bitmap, leaving the rows above unwritten.
    const std::string stream("\0\2\x25\x32\x05\x01\0\0\0\3\1\2\1\0\0\2\xfa\x8b\x09\x02\0\1", 22);
    const std::string bmp = test::rle_bmp(300, 200, 8, {0xff0000, 0x00ff00, 0x0000ff}, stream);
    test::write_file(dir / "runs.bmp", bmp);
    const PlacedImage source = detail::decode_source(dir / "runs.bmp", FitMode::contain, {64}, {});
    EXPECT_EQ(source.image.width, 262);
    EXPECT_EQ(source.image.height, 190 - 50 + 1);
    // The whole picture as the stream paints it.
    Image whole = test::solid_image(300, 200, {0, 0, 0, 0});
    for (int x = 37; x < 42; ++x) {
        test::set_pixel(whole, x, 149, {0, 255, 0, 255});
    }
    for (const auto& [x, colour] : std::vector<std::pair<int, Pixel>>{
             {0, {0, 255, 0, 255}}, {1, {0, 0, 255, 255}}, {2, {0, 255, 0, 255}}}) {
        test::set_pixel(whole, x, 148, colour);
    }
    for (int x = 253; x < 262; ++x) {
        test::set_pixel(whole, x, 9, {0, 0, 255, 255});
    }
    expect_renders_as(dir / "runs.bmp", whole);
}

// A GIF whose 1x1 frame lies on a screen of 30000x30000 or 65535x20000 pixels, and a 20000x20000
// run-length BMP whose stream ends at once, each made in a few bytes, hold next to nothing. Far
// from the picture's edges (where the kernel folds onto the edge pixel) a lone pixel weighs
// nothing at these reductions, so each renders transparent, or the background in "contain", as
// its whole picture does.
TEST(SparseSource, TinyFileClaimingAHugePictureHoldsWhatItDelivers) {
    test::TempDir dir;
    const std::string pixel = test::gif_frame_on_screen(1, 1, 0, 0, 1, 1);
    const struct {
        const char* name;
        std::string file;
        bool renders_clear;
    } cases[] = {
        {"corner.gif", on_screen(pixel, 30000, 30000, 0, 0), false},
        {"centre.gif", on_screen(pixel, 30000, 30000, 15000, 15000), true},
        {"wide.gif", on_screen(pixel, 65535, 20000, 32767, 10000), true},
        {"ended.bmp", test::rle_bmp(20000, 20000, 8, {0xff0000}, std::string("\0\1", 2)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(dir / c.name, c.file);
        for (const FitMode fit : FITS) {
            const PlacedImage source = detail::decode_source(dir / c.name, fit, {16, 256}, {});
            EXPECT_LE(source.image.pixels.size(), 4U);
            for (const int size : {16, 256}) {
                const Image clear = detail::prepare_square_of(
                    source, size, fit, detail::parse_background("transparent"), {});
                const Image green = detail::prepare_square_of(
                    source, size, fit, detail::parse_background("#00ff00"), {});
                if (!c.renders_clear) {
                    continue;
                }
                EXPECT_EQ(clear.pixels, test::solid_image(size, size, {0, 0, 0, 0}).pixels);
                const Pixel expected =
                    fit == FitMode::contain ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 0, 0};
                EXPECT_EQ(green.pixels, test::solid_image(size, size, expected).pixels);
            }
        }
    }
}

}  // namespace
}  // namespace brimvane
