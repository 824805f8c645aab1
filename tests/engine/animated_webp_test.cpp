// An animated WebP's first frame is decoded alone by libwebp and kept at its place on the canvas:
// it renders to the same bytes as the image library's route, which paints it on the whole canvas,
// and a small frame on a large canvas costs the frame.

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "brimvane/decode.hpp"
#include "brimvane/image.hpp"
#include "engine/decode/decode.hpp"
#include "engine/decode/library_decode.hpp"
#include "engine/decode/source_format.hpp"
#include "engine/decode/webp_decode.hpp"
#include "engine/render/background.hpp"
#include "engine/render/geometry.hpp"
#include "file_io.hpp"
#include "image_fixtures.hpp"
#include "temp_dir.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

// Gradients, a hard edge and, with `alpha`, every level of transparency (colour kept under the
// clear pixels), so that a misplaced or mishandled frame shows in any rendering.
Image frame_picture(int width, int height, bool alpha, int seed = 0) {
    Image image = test::solid_image(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto r = static_cast<std::uint8_t>(255 * x / width);
            const auto g = static_cast<std::uint8_t>((255 * y / height + seed * 40) % 256);
            const std::uint8_t b = x * height > y * width ? 220 : 30;
            const auto a = static_cast<std::uint8_t>(alpha ? (x * 7 + y * 3) % 256 : 255);
            test::set_pixel(image, x, y, {r, g, b, a});
        }
    }
    return image;
}

// A frame's bitstream; `unflag_alpha` clears the lossless header's hint that alpha is used,
// while the pixels keep their alpha.
std::string bitstream(const Image& picture, bool lossless, bool unflag_alpha = false) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless ? 1 : 0;
    config.exact = 1;
    config.quality = 80;
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = picture.width;
    pic.height = picture.height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    EXPECT_TRUE(WebPPictureImportRGBA(&pic, picture.pixels.data(), picture.width * 4) != 0);
    EXPECT_TRUE(WebPEncode(&config, &pic) != 0);
    std::string bytes(reinterpret_cast<const char*>(writer.mem), writer.size);
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&writer);
    if (unflag_alpha) {
        // RIFF header (12), chunk header (8), signature byte, then 28 bits of size: bit 28.
        bytes[12 + 8 + 4] = static_cast<char>(bytes[12 + 8 + 4] & ~0x10);
    }
    return bytes;
}

struct Frame {
    Image picture;
    int left = 0;  // even: the container stores offsets halved
    int top = 0;
    bool lossless = true;
    bool blend = true;
    bool unflag_alpha = false;
};

struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// An animation of `frames` on a canvas of width x height, its background an opaque colour the
// library must not paint; `chunks` adds metadata chunks (fourcc, content).
std::string animation(int width, int height, const std::vector<Frame>& frames,
                      const std::vector<std::pair<const char*, std::string>>& chunks = {}) {
    const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
    std::vector<std::string> streams;
    streams.reserve(frames.size());
    for (const Frame& frame : frames) {
        streams.push_back(bitstream(frame.picture, frame.lossless, frame.unflag_alpha));
        WebPMuxFrameInfo info{};
        info.bitstream = {reinterpret_cast<const std::uint8_t*>(streams.back().data()),
                          streams.back().size()};
        info.x_offset = frame.left;
        info.y_offset = frame.top;
        info.duration = 80;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = frame.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
        EXPECT_EQ(WebPMuxPushFrame(mux.get(), &info, 1), WEBP_MUX_OK);
    }
    for (const auto& [fourcc, content] : chunks) {
        const WebPData data{reinterpret_cast<const std::uint8_t*>(content.data()), content.size()};
        EXPECT_EQ(WebPMuxSetChunk(mux.get(), fourcc, &data, 1), WEBP_MUX_OK);
    }
    const WebPMuxAnimParams params{0xff336699U, 0};
    EXPECT_EQ(WebPMuxSetAnimationParams(mux.get(), &params), WEBP_MUX_OK);
    EXPECT_EQ(WebPMuxSetCanvasSize(mux.get(), width, height), WEBP_MUX_OK);
    WebPData assembled;
    WebPDataInit(&assembled);
    EXPECT_EQ(WebPMuxAssemble(mux.get(), &assembled), WEBP_MUX_OK);
    std::string file(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    return file;
}

constexpr FitMode FITS[] = {FitMode::contain, FitMode::cover, FitMode::stretch};

PlacedImage by_library(const std::string& file, const fs::path& path, FitMode fit,
                       const std::vector<int>& sizes) {
    return detail::decode_with_library(file, detail::ImageType::webp, path, fit, sizes, {});
}

// Every rendering of the file at `path` equals the library route's, in every fit, over clear,
// opaque and half-transparent backgrounds; returns the source decoded for "contain".
PlacedImage expect_renders_as_the_library(const fs::path& path, const std::vector<int>& sizes) {
    const std::string file = test::read_file(path);
    PlacedImage contained;
    for (const FitMode fit : FITS) {
        const PlacedImage direct = detail::decode_source(path, fit, sizes, {});
        const PlacedImage library = by_library(file, path, fit, sizes);
        EXPECT_EQ(direct.width, library.width);
        EXPECT_EQ(direct.height, library.height);
        for (const int size : sizes) {
            for (const char* background : {"transparent", "#20c040", "#0040ff80"}) {
                const detail::Rgba colour = detail::parse_background(background);
                EXPECT_EQ(detail::prepare_square_of(direct, size, fit, colour, {}).pixels,
                          detail::prepare_square_of(library, size, fit, colour, {}).pixels)
                    << path.filename() << ", fit " << static_cast<int>(fit) << ", size " << size
                    << ", background " << background;
            }
        }
        if (fit == FitMode::contain) {
            contained = direct;
        }
    }
    return contained;
}

TEST(AnimatedWebp, FirstFrameRendersAsTheLibraryRouteDoes) {
    test::TempDir dir;
    const Image opaque = frame_picture(150, 100, false);
    const Image small_opaque = frame_picture(61, 37, false, 1);
    const Image translucent = frame_picture(61, 37, true, 2);
    const Frame second{frame_picture(30, 20, true, 3), 20, 10};
    const struct {
        const char* name;
        int width, height;
        std::vector<Frame> frames;
        bool sparse;
    } cases[] = {
        {"covering lossy", 150, 100, {{opaque, 0, 0, false}, {opaque, 0, 0, false}}, false},
        {"covering lossless alpha", 61, 37, {{translucent}, second}, false},
        {"offset lossless alpha", 150, 100, {{translucent, 48, 30}, second}, true},
        {"offset lossless alpha no blend",
         150,
         100,
         {{translucent, 48, 30, true, false}, second},
         true},
        {"offset lossy alpha", 150, 100, {{translucent, 88, 62, false}, second}, true},
        {"offset lossy opaque", 150, 100, {{small_opaque, 2, 4, false}, second}, true},
        {"offset lossy opaque alone", 150, 100, {{small_opaque, 88, 0, false}}, true},
        {"top left, tall canvas", 61, 300, {{translucent}, second}, true},
        // The header says no alpha, as does every frame covering the canvas: the library drops
        // the alpha band, whatever the pixels hold.
        {"covering, alpha unflagged",
         61,
         37,
         {{translucent, 0, 0, true, true, true}, {translucent, 0, 0, true, true, true}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".webp");
        test::write_file(path, animation(c.width, c.height, c.frames));
        const PlacedImage source = expect_renders_as_the_library(path, {16, 33, 64, 150, 301});
        EXPECT_EQ(source.sparse(), c.sparse);
        EXPECT_EQ(source.image.width, c.frames[0].picture.width);
        EXPECT_EQ(source.image.height, c.frames[0].picture.height);
    }
}

// The library decodes an animation at a reduced scale only when every frame fills the canvas;
// a frame that leaves part of it uncovered makes it decode the whole canvas, so the direct route
// decodes the frame at full scale.
TEST(AnimatedWebp, ReducedDecodeAsTheLibraryMakesIt) {
    test::TempDir dir;
    const Image photo = frame_picture(1000, 800, false);
    const fs::path covering = dir / "covering.webp";
    test::write_file(covering,
                     animation(1000, 800, {{photo, 0, 0, false}, {photo, 0, 0, false, true}}));
    const fs::path offset = dir / "offset.webp";
    test::write_file(offset, animation(1000, 800,
                                       {{frame_picture(400, 300, true), 300, 200, false},
                                        {photo, 0, 0, false}}));
    for (const FitMode fit : FITS) {
        const PlacedImage reduced = detail::decode_source(covering, fit, {16, 32}, {});
        EXPECT_LT(reduced.image.width, 500) << "the fixture should be decoded reduced";
    }
    expect_renders_as_the_library(covering, {16, 32});
    const PlacedImage frame = expect_renders_as_the_library(offset, {16, 32});
    EXPECT_TRUE(frame.sparse());
    EXPECT_EQ(frame.image.width, 400);
}

// A colour profile or an orientation keeps the library's route, which applies them.
TEST(AnimatedWebp, ProfileAndOrientationTakeTheLibraryRoute) {
    test::TempDir dir;
    const Image picture = frame_picture(60, 40, true);
    // Two pages stacked, as libvips writes an animation; orientation 6 turns the picture.
    VImage pages = test::as_vips(picture).join(test::as_vips(frame_picture(60, 40, true, 1)),
                                               VIPS_DIRECTION_VERTICAL);
    pages.set("page-height", 40);
    VImage turned = pages.copy();
    turned.set("orientation", 6);
    const VImage profiled = test::as_vips(picture)
                                .icc_transform("p3", VImage::option()->set("input_profile", "srgb"))
                                .join(test::as_vips(picture), VIPS_DIRECTION_VERTICAL);
    VImage p3 = profiled.copy();
    p3.set("page-height", 40);
    for (const auto& [name, image] : {std::pair{"turned.webp", turned}, {"p3.webp", p3}}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        test::write_file(path, test::saved_by_vips(image, ".webp[lossless]"));
        const std::string file = test::read_file(path);
        EXPECT_EQ(file.substr(12, 4), "VP8X");
        EXPECT_NE(file[20] & 0x02, 0) << "the fixture should be animated";
        const PlacedImage direct = detail::decode_source(path, FitMode::contain, {16}, {});
        const PlacedImage library = by_library(file, path, FitMode::contain, {16});
        EXPECT_EQ(direct.width, library.width);
        EXPECT_EQ(direct.height, library.height);
        EXPECT_EQ(direct.image.pixels, library.image.pixels);
    }
}

// A tiny frame on the largest canvas the format allows holds the frame alone, and renders as
// quickly as its pixels warrant.
TEST(AnimatedWebp, TinyFrameOnAHugeCanvasHoldsTheFrame) {
    test::TempDir dir;
    const fs::path path = dir / "huge.webp";
    test::write_file(path, animation(16383, 16383, {{frame_picture(2, 2, false), 8190, 8190}}));
    EXPECT_LT(fs::file_size(path), 200U);
    for (const FitMode fit : FITS) {
        const PlacedImage source = detail::decode_source(path, fit, {16, 256}, {});
        EXPECT_TRUE(source.sparse());
        EXPECT_EQ(source.width, 16383);
        EXPECT_EQ(source.height, 16383);
        EXPECT_EQ(source.left, 8190);
        EXPECT_EQ(source.top, 8190);
        EXPECT_EQ(source.image.pixels.size(), 2U * 2U * 4U);
        const Image rendering = detail::prepare_square_of(source, 16, fit, detail::Rgba{}, {});
        EXPECT_EQ(rendering.width, 16);
    }
}

TEST(AnimatedWebp, DamageAndStopEndTheDecodeAsBefore) {
    test::TempDir dir;
    const Frame frame{frame_picture(61, 37, true), 10, 6};
    std::string file = animation(150, 100, {frame, frame});
    // The first frame's pixel data garbled after its header; the container stays whole.
    const std::size_t data = file.find("VP8L") + 8 + 5;
    for (std::size_t i = data; i < data + 40; ++i) {
        file[i] = static_cast<char>(0xff);
    }
    test::write_file(dir / "garbled.webp", file);
    try {
        (void)decode_image(dir / "garbled.webp");
        ADD_FAILURE() << "a garbled frame decoded";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read '" + (dir / "garbled.webp").string() +
                                                 "': the file is truncated or damaged.");
    }
    const std::string whole = animation(150, 100, {frame, frame});
    test::write_file(dir / "cut.webp", whole.substr(0, whole.size() - 30));
    EXPECT_THROW((void)decode_image(dir / "cut.webp"), Error);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(
        (void)detail::decode_webp_directly(whole, FitMode::contain, {16}, stop.get_token()),
        Cancelled);
}

}  // namespace
}  // namespace brimvane
