// The engine's fast paths: decoding photos at a reduced scale, and running the sizes of one image
// as concurrent jobs. Neither may change what a rendering looks like or which error a run reports.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "brimvane/converter.hpp"
#include "brimvane/decode.hpp"
#include "brimvane/render.hpp"
#include "common/parallel.hpp"
#include "engine/decode/decode.hpp"
#include "engine/decode/image_library.hpp"
#include "engine/decode/library_decode.hpp"
#include "engine/decode/library_source.hpp"
#include "engine/decode/source_format.hpp"
#include "engine/render/geometry.hpp"
#include "file_io.hpp"
#include "image_fixtures.hpp"
#include "run_options.hpp"
#include "temp_dir.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;
using test::pixel_at;
using vips::VImage;

// An opaque picture with smooth gradients and a hard diagonal edge, so that both blur and
// misplacement show in a comparison.
Image picture(int width, int height) {
    Image image = test::solid_image(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto r = static_cast<std::uint8_t>(255 * x / width);
            const auto g = static_cast<std::uint8_t>(255 * y / height);
            const std::uint8_t b = x * height > y * width ? 220 : 30;
            test::set_pixel(image, x, y, {r, g, b, 255});
        }
    }
    return image;
}

double mean_abs_difference(const Image& a, const Image& b) {
    double total = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        total += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
    }
    return total / static_cast<double>(a.pixels.size());
}

// Every pixel's alpha, which shows where the picture lies on the square.
std::vector<std::uint8_t> alpha_plane(const Image& image) {
    std::vector<std::uint8_t> alpha;
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        alpha.push_back(image.pixels[i]);
    }
    return alpha;
}

struct ShrinkCase {
    const char* name;
    const char* file;  // the suffix picks the format
    FitMode fit;
    std::vector<int> sizes;
    bool shrinks;
};

void PrintTo(const ShrinkCase& shrink_case, std::ostream* out) {
    *out << shrink_case.name;
}

class ShrinkOnLoad : public ::testing::TestWithParam<ShrinkCase> {};

// 1601x804 decodes at a quarter as 400x201, whose aspect rounds differently: a geometry taken from
// the reduced decode would make the picture a pixel taller at size 200.
TEST_P(ShrinkOnLoad, RendersLikeTheFullDecodeWithTheSameGeometry) {
    const ShrinkCase& param = GetParam();
    test::TempDir dir;
    const fs::path path = dir / param.file;
    test::save(picture(1601, 804), path);

    const PlacedImage reduced = detail::decode_source(path, param.fit, param.sizes, {});
    EXPECT_EQ(reduced.width, 1601);
    EXPECT_EQ(reduced.height, 804);
    // The height is the shorter side, which "cover" keeps whole when it crops.
    EXPECT_EQ(reduced.image.height < 804, param.shrinks);
    if (param.fit == FitMode::cover) {
        EXPECT_EQ(reduced.image.width, reduced.image.height) << "only the centred square is kept";
    }

    const Image full = decode_image(path);
    for (const int size : param.sizes) {
        const Image expected = prepare_square(full, size, param.fit, "transparent");
        const Image actual =
            detail::prepare_square_of(reduced, size, param.fit, detail::Rgba{}, {});
        ASSERT_EQ(actual.width, size);
        ASSERT_EQ(actual.height, size);
        EXPECT_EQ(alpha_plane(actual), alpha_plane(expected)) << "size " << size;
        EXPECT_LT(mean_abs_difference(actual, expected), 2.0) << "size " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ShrinkOnLoad,
    ::testing::Values(
        ShrinkCase{"JpegContain", "photo.jpg", FitMode::contain, {16, 64, 200}, true},
        ShrinkCase{"JpegCover", "photo.jpg", FitMode::cover, {32, 100}, true},
        ShrinkCase{"JpegStretch", "photo.jpg", FitMode::stretch, {48, 100}, true},
        ShrinkCase{"WebpContain", "photo.webp", FitMode::contain, {32, 200}, true},
        // No margin left for the Lanczos pass: the full picture is decoded.
        ShrinkCase{"JpegLargestSizeNeedsAll", "photo.jpg", FitMode::cover, {32, 250}, false},
        ShrinkCase{"PngNeverShrinks", "photo.png", FitMode::contain, {16, 32}, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// 1200x1200 of fractal noise in each channel (a photo-like spectrum with detail at every scale).
VImage detailed_picture() {
    std::vector<VImage> bands;
    for (int seed = 1; seed <= 3; ++seed) {
        const VImage noise = VImage::gaussnoise(
            1200, 1200, VImage::option()->set("seed", seed)->set("mean", 0.0)->set("sigma", 1.0));
        bands.push_back(noise.freqmult(VImage::mask_fractal(1200, 1200, 2.6))
                            .linear(4.0, 128.0)
                            .cast(VIPS_FORMAT_UCHAR));
    }
    return VImage::bandjoin(bands).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The reduced decode is a box filter: with the room the engine keeps for the Lanczos pass, a
// detailed picture renders within half a level of the full decode even where the rule shrinks
// the most (the largest size gets exactly the margin).
TEST(ShrinkOnLoad, DetailedPictureStaysWithinHalfALevelOfTheFullDecode) {
    test::TempDir dir;
    const VImage picture = detailed_picture();
    picture.jpegsave((dir / "detail.jpg").c_str(), VImage::option()->set("Q", 90));
    picture.webpsave((dir / "detail.webp").c_str(), VImage::option()->set("Q", 90));
    for (const char* name : {"detail.jpg", "detail.webp"}) {
        const PlacedImage full = detail::decode_source(dir / name, FitMode::cover, {}, {});
        for (const int size : {37, 75, 150}) {  // shrinks by 8, 4 and 2
            SCOPED_TRACE(testing::Message() << name << " at " << size);
            const PlacedImage reduced =
                detail::decode_source(dir / name, FitMode::cover, {size}, {});
            EXPECT_LT(reduced.image.width, 1200) << "the fixture should take the reduced path";
            const double difference = mean_abs_difference(
                detail::prepare_square_of(reduced, size, FitMode::cover, detail::Rgba{}, {}),
                detail::prepare_square_of(full, size, FitMode::cover, detail::Rgba{}, {}));
            EXPECT_LE(difference, 0.5);
        }
    }
}

// WebP stills go to libwebp directly; what they decode to is what the image library's route
// makes of the same file, whole or as the centred square "cover" keeps.
TEST(DecodeSource, WebpStillsDecodeAsTheLibraryRouteDoes) {
    test::TempDir dir;
    Image translucent = picture(301, 203);
    for (int y = 0; y < translucent.height; ++y) {
        for (int x = 0; x < translucent.width; ++x) {
            test::set_pixel(translucent, x, y,
                            {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90,
                             static_cast<std::uint8_t>((x * y) % 256)});
        }
    }
    // libwebp's own encoder: libvips's writer adds an EXIF block, which sends a file to the image
    // library.
    const auto webp = [](const Image& image, bool lossless) {
        std::uint8_t* data = nullptr;
        const int stride = image.width * 4;
        const std::size_t size = lossless ? WebPEncodeLosslessRGBA(image.pixels.data(), image.width,
                                                                   image.height, stride, &data)
                                          : WebPEncodeRGBA(image.pixels.data(), image.width,
                                                           image.height, stride, 80, &data);
        std::string bytes(reinterpret_cast<const char*>(data), size);
        WebPFree(data);
        return bytes;
    };
    const struct {
        const char* name;
        std::string file;
    } files[] = {
        {"lossy", webp(picture(301, 203), false)},
        {"lossy_tall", webp(picture(203, 301), false)},
        {"lossless_alpha", webp(translucent, true)},
        {"lossy_alpha", webp(translucent, false)},
        // Flat pictures, whose files are far smaller than their pixels: their rows are copied out
        // of libwebp's buffer as they arrive.
        {"flat_lossless", webp(test::solid_image(500, 381, {20, 90, 200, 255}), true)},
        {"flat_lossy_alpha", webp(test::solid_image(383, 500, {200, 40, 10, 120}), false)},
    };
    for (const auto& [name, file] : files) {
        const fs::path path = dir / (std::string(name) + ".webp");
        test::write_file(path, file);
        for (const FitMode fit : {FitMode::contain, FitMode::cover, FitMode::stretch}) {
            SCOPED_TRACE(testing::Message() << name << " " << static_cast<int>(fit));
            const PlacedImage direct = detail::decode_source(path, fit, {16, 64}, {});
            const PlacedImage library =
                detail::decode_with_library(file, detail::ImageType::webp, path, fit, {16, 64}, {});
            EXPECT_EQ(direct.width, library.width);
            EXPECT_EQ(direct.height, library.height);
            EXPECT_EQ(direct.image.width, library.image.width);
            EXPECT_EQ(direct.image.height, library.image.height);
            EXPECT_TRUE(direct.image.pixels == library.image.pixels);
        }
        const fs::path cut = dir / (std::string(name) + "_cut.webp");
        test::write_file(cut, file.substr(0, file.size() * 3 / 4));
        EXPECT_THAT(
            [&] {
                detail::decode_source(cut, FitMode::cover, {16, 64}, {});
            },
            testing::ThrowsMessage<Error>(testing::HasSubstr("truncated or damaged")))
            << name;
    }
}

TEST(DecodeSource, EndsWhenTheRunIsStopped) {
    test::TempDir dir;
    for (const char* name : {"photo.jpg", "photo.png"}) {
        test::save(picture(300, 200), dir / name);
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW(detail::decode_source(dir / name, FitMode::contain, {16}, stop.get_token()),
                     Cancelled)
            << name;
    }
}

// The stop requested while a source's options are asked for reaches that source's decoding: the
// batch ends as stopped instead of reporting the damage the file would show once read. The same
// holds for the preview.
TEST(DecodeSource, BatchDecodingEndsAtTheStop) {
    test::TempDir dir;
    const std::string png = test::encode_as(picture(300, 200), ".png");
    const std::string jpeg = test::encode_as(picture(300, 200), ".jpg");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"header cut.png", png.substr(0, 20)},
        {"rows cut.png", png.substr(0, png.size() / 2)},
        {"header cut.jpg", jpeg.substr(0, 100)},
        {"rows cut.jpg", jpeg.substr(0, jpeg.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(dir / c.name, c.bytes);
        EXPECT_THROW((void)decode_image(dir / c.name), Error);
        std::stop_source stop;
        const OptionsFactory factory = [&](const fs::path&, int) {
            stop.request_stop();
            return test::options_in(dir / "out");
        };
        EXPECT_THROW(
            convert_batch({dir / c.name}, factory, {}, BatchLookahead::none, stop.get_token()),
            Cancelled);
        std::stop_source preview_stop;
        preview_stop.request_stop();
        EXPECT_THROW((void)decode_image(dir / c.name, preview_stop.get_token()), Cancelled);
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// Inside the image library, a decode ends at its next read once its run is stopped: a progressive
// JPEG decodes every scan before its first row, so the stop cannot wait for the rows.
// Decodes take turns at the image library: one waiting for its turn ends when its run's stop is
// requested, and takes the turn once the decode before it lets it go.
TEST(DecodingTurn, WaitsForTheTurnOrEndsAtTheStop) {
    std::optional<detail::DecodingTurn> held(std::in_place, std::stop_token{});
    std::stop_source stop;
    bool cancelled = false;
    std::thread stopped([&] {
        try {
            const detail::DecodingTurn turn(stop.get_token());
        } catch (const Cancelled&) {
            cancelled = true;
        }
    });
    stop.request_stop();
    stopped.join();
    EXPECT_TRUE(cancelled);

    bool taken = false;
    std::thread waiting([&] {
        const detail::DecodingTurn turn({});
        taken = true;
    });
    held.reset();
    waiting.join();
    EXPECT_TRUE(taken);
}

TEST(LibrarySource, ReadsEndAtTheStop) {
    const std::string jpeg = test::encode_as(picture(300, 200), ".jpg");
    EXPECT_EQ(VImage::jpegload_source(detail::stoppable_source(jpeg, {})).width(), 300);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW((void)VImage::jpegload_source(detail::stoppable_source(jpeg, stop.get_token())),
                 vips::VError);
    vips_error_clear();
}

TEST(ShrinkOnLoad, TurnedPhotoKeepsItsDisplayedDimensions) {
    test::TempDir dir;
    const fs::path path = dir / "turned.jpg";
    // Stored 1200x400 with "rotate 90 degrees clockwise to display": shown 400x1200.
    VImage stored =
        test::as_vips(picture(1200, 400)).extract_band(0, VImage::option()->set("n", 3)).copy();
    stored.set("orientation", 6);
    stored.jpegsave(path.c_str());

    const PlacedImage source = detail::decode_source(path, FitMode::contain, {64}, {});
    EXPECT_EQ(source.width, 400);
    EXPECT_EQ(source.height, 1200);
    EXPECT_LT(source.image.height, 1200);
    EXPECT_GT(source.image.height, source.image.width);
    const Image square =
        detail::prepare_square_of(source, 64, FitMode::contain, detail::Rgba{}, {});
    // 400x1200 in a 64 square: 21x64, drawn from x = 21.
    EXPECT_EQ(pixel_at(square, 20, 32)[3], 0);
    EXPECT_EQ(pixel_at(square, 21, 32)[3], 255);
    EXPECT_EQ(pixel_at(square, 41, 32)[3], 255);
    EXPECT_EQ(pixel_at(square, 42, 32)[3], 0);
}

// Detailed art reduced eight times must look like an exact Lanczos rendering, not like the
// softer result of a coarse box pre-shrink.
TEST(Resampling, SmallRenderingsOfDetailedArtStayCloseToExactLanczos) {
    Image art = test::solid_image(256, 256, {0, 0, 0, 255});
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Waves a few target pixels long: the band a box pre-shrink damps most.
            const double wave = std::sin(x * 0.35) * std::cos(y * 0.27);
            const auto shade = static_cast<std::uint8_t>(std::lround(127.5 + 127 * wave));
            test::set_pixel(art, x, y, {shade, static_cast<std::uint8_t>(255 - shade), 90, 255});
        }
    }
    const Image ours = prepare_square(art, 32, FitMode::stretch, "transparent");
    const VImage exact = test::as_vips(art).resize(
        0.125, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", 0.0));
    const VImage difference = (test::as_vips(ours) - exact).abs();
    EXPECT_LT(difference.avg(), 0.5);
}

// ---- concurrent jobs ----

TEST(RunJobs, RunsEveryJobOnce) {
    std::mutex mutex;
    std::multiset<std::size_t> ran;
    detail::run_jobs({4, 0, 3, 1, 2},
                     [&](std::size_t index) {
                         const std::lock_guard lock(mutex);
                         ran.insert(index);
                     },
                     {});
    EXPECT_EQ(ran, (std::multiset<std::size_t>{0, 1, 2, 3, 4}));
    detail::run_jobs({}, [](std::size_t) { FAIL() << "no job to run"; }, {});
}

// Once the stop is requested no job starts, on the calling thread or on a helper.
TEST(RunJobs, StartsNoJobOnceStopped) {
    std::stop_source stop;
    std::atomic<int> started{0};
    EXPECT_THROW(detail::run_jobs(
                     {0, 1, 2, 3, 4, 5, 6, 7},
                     [&](std::size_t index) {
                         ++started;
                         if (index == 0) {
                             stop.request_stop();
                         }
                     },
                     stop.get_token()),
                 Cancelled);
    // The first job picked up requests the stop; helpers may have begun theirs meanwhile.
    EXPECT_LE(started, static_cast<int>(detail::job_threads()));
}

// Jobs picked up largest-first still fail as if run in index order: the lowest failing index
// wins, and nothing below it is skipped.
TEST(RunJobs, ReportsTheLowestFailingIndexAfterRunningEverythingBelowIt) {
    for (int round = 0; round < 20; ++round) {
        std::mutex mutex;
        std::set<std::size_t> ran;
        const auto job = [&](std::size_t index) {
            {
                const std::lock_guard lock(mutex);
                ran.insert(index);
            }
            if (index == 5 || index == 2) {
                throw InvalidValue("job " + std::to_string(index));
            }
        };
        EXPECT_THAT(
            [&] {
                detail::run_jobs({7, 6, 5, 4, 3, 2, 1, 0}, job, {});
            },
            testing::ThrowsMessage<InvalidValue>(testing::StrEq("job 2")));
        for (const std::size_t index : {0U, 1U, 2U}) {
            EXPECT_TRUE(ran.count(index)) << "job " << index << " was skipped";
        }
    }
}

// The pieces of one job are shared with a thread whose own jobs are done: a call nested in a job
// gets the cores that the calls around it no longer need. Each piece holds its thread until pieces
// have started on two threads, so the pieces finish at once only when another thread takes some.
TEST(RunJobs, IdleThreadsTakeUpNestedJobs) {
    if (detail::job_threads() < 2) {
        GTEST_SKIP() << "needs two cores";
    }
    std::mutex mutex;
    std::condition_variable piece_started;
    std::set<std::thread::id> nested_threads;
    bool gave_up = false;
    const std::vector<std::size_t> pieces = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    detail::run_jobs({0, 1},
                     [&](std::size_t index) {
                         if (index == 1) {
                             return;  // done at once: its thread is free for the other job's pieces
                         }
                         detail::run_jobs(
                             pieces,
                             [&](std::size_t) {
                                 std::unique_lock lock(mutex);
                                 nested_threads.insert(std::this_thread::get_id());
                                 piece_started.notify_all();
                                 // A guard against a pool that never shares, not a pace.
                                 if (!piece_started.wait_for(lock, std::chrono::seconds(20), [&] {
                                         return gave_up || nested_threads.size() >= 2;
                                     })) {
                                     gave_up = true;
                                 }
                             },
                             {});
                     },
                     {});
    EXPECT_GE(nested_threads.size(), 2U);
}

// A batch whose renderings run concurrently still writes its files in the order asked for and
// reports each right after it is written.
TEST(ConcurrentRendering, FilesAndMessagesKeepTheirOrder) {
    test::TempDir dir;
    const fs::path source = dir / "logo.png";
    test::save(picture(300, 200), source);
    const ConversionOptions options =
        test::options_in(dir / "out", {256, 16, 128, 32, 64}, {Format::svg, Format::png});
    std::vector<std::string> messages;
    const auto written = convert_image(source, options, [&](const std::string& message) {
        const std::string name = message.substr(message.rfind(' ') + 1);
        const fs::path folder = options.output_dir / (message.rfind("SVG", 0) == 0 ? "SVG" : "PNG");
        EXPECT_TRUE(fs::exists(folder / name)) << message;
        messages.push_back(message);
    });
    const std::vector<std::string> expected = {
        "SVG 256x256: icon_256x256.svg", "SVG 16x16: icon_16x16.svg",
        "SVG 128x128: icon_128x128.svg", "SVG 32x32: icon_32x32.svg",
        "SVG 64x64: icon_64x64.svg",     "PNG 256x256: icon_256x256.png",
        "PNG 16x16: icon_16x16.png",     "PNG 128x128: icon_128x128.png",
        "PNG 32x32: icon_32x32.png",     "PNG 64x64: icon_64x64.png"};
    EXPECT_EQ(messages, expected);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_EQ(written.front().filename(), "icon_256x256.svg");
    EXPECT_EQ(written.back().filename(), "icon_64x64.png");
}

}  // namespace
}  // namespace brimvane
