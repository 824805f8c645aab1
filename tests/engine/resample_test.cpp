// The resampler: agreement with libvips' exact resize when reducing and with a plain centred
// Lanczos3 when enlarging, over premultiplied alpha, and the cases where its arithmetic could go
// wrong (edges, extreme ratios, empty alpha, placement).

#include "engine/render/resample.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "brimvane/image.hpp"
#include "engine/render/background.hpp"
#include "image_fixtures.hpp"

namespace brimvane {
namespace {

using detail::resample;
using detail::view_of;
using test::Pixel;
using test::pixel_at;
using test::solid_image;
using vips::VImage;

// Deterministic noise in 0..1.
double noise(int x, int y) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 374761393U + static_cast<std::uint32_t>(y) * 668265263U;
    h = (h ^ (h >> 13)) * 1274126177U;
    return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

std::uint8_t byte(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// Opaque, smooth gradients with fine grain, like a photograph.
Image photo(int width, int height) {
    Image image = solid_image(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            const double grain = 24.0 * (noise(x, y) - 0.5);
            test::set_pixel(image, x, y,
                            {byte(255 * u + grain), byte(200 * v + 30 * std::sin(9 * u) + grain),
                             byte(128 + 100 * std::cos(7 * (u + v)) + grain), 255});
        }
    }
    return image;
}

// Flat colours with hard edges on a transparent ground that hides a colour: a ring with a soft
// rim, a half-transparent bar and thin stripes, like a logo.
Image artwork(int width, int height) {
    Image image = solid_image(width, height, {0, 255, 0, 0});
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    const double radius = std::min(width, height) * 0.4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const double rim = std::clamp(radius - distance, 0.0, 1.0);
            if (rim > 0 && distance > radius * 0.6) {
                test::set_pixel(image, x, y, {200, 30, 60, byte(255 * rim)});
            }
            if (y > height / 3 && y < height / 2) {
                test::set_pixel(image, x, y, {20, 40, 230, 128});
            }
            if (x % 7 < 2 && y > 2 * height / 3) {
                test::set_pixel(image, x, y, {255, 255, 255, 255});
            }
        }
    }
    return image;
}

// libvips' resize without pre-shrink over premultiplied alpha, rounded to 8 bits. Only for
// sizes where each side is reduced, or both enlarged: libvips enlarges one side with an affine
// transform that also shifts the other by half a pixel.
Image reference(const Image& source, int width, int height) {
    const VImage input = test::as_vips(source);
    // A cached operation could hand back the result for an earlier image that lived at the same
    // address.
    vips_cache_set_max(0);
    const VImage resized =
        input.premultiply().resize(static_cast<double>(width) / source.width,
                                   VImage::option()
                                       ->set("vscale", static_cast<double>(height) / source.height)
                                       ->set("kernel", VIPS_KERNEL_LANCZOS3)
                                       ->set("gap", 0.0));
    const VImage bytes =
        resized.unpremultiply().round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
    std::size_t size = 0;
    void* data = bytes.write_to_memory(&size);
    Image out;
    out.width = bytes.width();
    out.height = bytes.height();
    const auto* begin = static_cast<const std::uint8_t*>(data);
    out.pixels.assign(begin, begin + size);
    g_free(data);
    return out;
}

// Mean absolute difference per channel of the premultiplied pixels, over the area both cover
// (libvips may come out a pixel larger or smaller).
double mean_abs_difference(const Image& a, const Image& b) {
    const int width = std::min(a.width, b.width);
    const int height = std::min(a.height, b.height);
    double total = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Pixel p = pixel_at(a, x, y);
            const Pixel q = pixel_at(b, x, y);
            for (int c = 0; c < 4; ++c) {
                const double pa = c == 3 ? p[c] : p[c] * p[3] / 255.0;
                const double qa = c == 3 ? q[c] : q[c] * q[3] / 255.0;
                total += std::abs(pa - qa);
            }
        }
    }
    return total / (4.0 * width * height);
}

TEST(Resample, AgreesWithTheImageLibrary) {
    const Image photo_1024 = photo(1024, 1024);
    const Image art_1024 = artwork(1024, 1024);
    const Image photo_256 = photo(256, 256);
    const Image art_256 = artwork(256, 256);
    const Image photo_1440 = photo(1440, 1440);
    const Image art_wide = artwork(300, 200);
    const Image line = photo(4000, 1);
    const Image strip_wide = artwork(2000, 20);
    const Image strip_tall = artwork(20, 2000);
    const struct {
        const char* name;
        const Image& source;
        int width;
        int height;
    } cases[] = {
        {"photo to 800", photo_1024, 800, 800},
        {"photo to 256", photo_1024, 256, 256},
        {"photo to 32", photo_1024, 32, 32},
        {"artwork to 800", art_1024, 800, 800},
        {"artwork to 256", art_1024, 256, 256},
        {"artwork to 32", art_1024, 32, 32},
        {"large photo to 1024", photo_1440, 1024, 1024},
        {"each side its own scale", art_wide, 64, 97},
        {"4000 x 1 line to 16", line, 16, 1},
        // Shapes that make the resampler take each pass order.
        {"wide strip", strip_wide, 10, 16},
        {"tall strip", strip_tall, 16, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image ours = resample(view_of(c.source), c.width, c.height);
        ASSERT_EQ(ours.width, c.width);
        ASSERT_EQ(ours.height, c.height);
        ASSERT_EQ(ours.pixels.size(), std::size_t(c.width) * c.height * 4);
        EXPECT_LT(mean_abs_difference(ours, reference(c.source, c.width, c.height)), 0.5);
    }
}

// Lanczos3 straight from its definition, in double precision over premultiplied alpha: output
// pixel o is centred on source position (o + 0.5) * in / out - 0.5, edges repeat.
Image plain_lanczos(const Image& source, int width, int height) {
    const auto pass = [](const std::vector<double>& in, int in_w, int in_h, int out_w,
                         bool horizontal) {
        const int in_n = horizontal ? in_w : in_h;
        const int out_n = out_w;
        const int other = horizontal ? in_h : in_w;
        const double ratio = static_cast<double>(in_n) / out_n;
        const double widen = std::max(1.0, ratio);
        std::vector<double> out(static_cast<std::size_t>(out_n) * other * 4, 0.0);
        for (int o = 0; o < out_n; ++o) {
            const double centre = (o + 0.5) * ratio - 0.5;
            double sum = 0;
            std::vector<std::pair<int, double>> taps;
            for (int i = static_cast<int>(std::floor(centre - 3 * widen));
                 i <= static_cast<int>(std::ceil(centre + 3 * widen)); ++i) {
                const double x = (i - centre) / widen;
                const double w = x == 0 ? 1.0
                                 : std::abs(x) >= 3
                                     ? 0.0
                                     : 3 * std::sin(std::numbers::pi * x) *
                                           std::sin(std::numbers::pi * x / 3) /
                                           (std::numbers::pi * std::numbers::pi * x * x);
                taps.emplace_back(std::clamp(i, 0, in_n - 1), w);
                sum += w;
            }
            for (int k = 0; k < other; ++k) {
                for (const auto& [i, w] : taps) {
                    for (int c = 0; c < 4; ++c) {
                        const std::size_t from =
                            horizontal ? (static_cast<std::size_t>(k) * in_w + i) * 4 + c
                                       : (static_cast<std::size_t>(i) * in_w + k) * 4 + c;
                        const std::size_t to =
                            horizontal ? (static_cast<std::size_t>(k) * out_n + o) * 4 + c
                                       : (static_cast<std::size_t>(o) * in_w + k) * 4 + c;
                        out[to] += in[from] * w / sum;
                    }
                }
            }
        }
        return out;
    };
    std::vector<double> premultiplied(source.pixels.size());
    for (std::size_t i = 0; i < source.pixels.size(); i += 4) {
        const double alpha = source.pixels[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c) {
            premultiplied[i + c] = source.pixels[i + c] * alpha;
        }
        premultiplied[i + 3] = source.pixels[i + 3];
    }
    const std::vector<double> wide = pass(premultiplied, source.width, source.height, width, true);
    const std::vector<double> done = pass(wide, width, source.height, height, false);
    Image out = solid_image(width, height, {0, 0, 0, 0});
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        const double alpha = std::clamp(done[i + 3], 0.0, 255.0);
        for (int c = 0; c < 3; ++c) {
            out.pixels[i + c] = alpha > 0 ? byte(done[i + c] * 255.0 / alpha) : 0;
        }
        out.pixels[i + 3] = byte(alpha);
    }
    return out;
}

TEST(Resample, EnlargesWithCentredLanczos) {
    Image noise_16 = solid_image(16, 16, {0, 0, 0, 255});
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            test::set_pixel(noise_16, x, y,
                            {byte(255 * noise(x, y)), byte(255 * noise(y, x)),
                             byte(255 * noise(x + 99, y)), 255});
        }
    }
    const Image art_256 = artwork(256, 256);
    const struct {
        const char* name;
        const Image& source;
        int size;
    } cases[] = {
        {"noise 16 to 256", noise_16, 256},
        {"artwork 256 to 512", art_256, 512},
        {"artwork 256 to 640", art_256, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image ours = resample(view_of(c.source), c.size, c.size);
        EXPECT_LT(mean_abs_difference(ours, plain_lanczos(c.source, c.size, c.size)), 0.5);
    }
}

TEST(Resample, EnlargingKeepsAMirroredPictureMirrored) {
    // Left half red, right half blue: stretched, column x and column 255 - x must mirror.
    Image split = solid_image(4, 4, {255, 0, 0, 255});
    for (int y = 0; y < 4; ++y) {
        for (int x = 2; x < 4; ++x) {
            test::set_pixel(split, x, y, {0, 0, 255, 255});
        }
    }
    const Image big = resample(view_of(split), 256, 256);
    for (int x = 0; x < 128; ++x) {
        const Pixel left = pixel_at(big, x, 100);
        const Pixel right = pixel_at(big, 255 - x, 100);
        ASSERT_LE(std::abs(left[0] - right[2]), 1) << "column " << x;
        ASSERT_LE(std::abs(left[2] - right[0]), 1) << "column " << x;
    }
}

TEST(Resample, UniformColourStaysExact) {
    // Normalised weights, edge clamping and the alpha round trip must leave a flat colour alone,
    // in every geometry, partly transparent or not.
    const struct {
        int source_width, source_height, width, height;
    } cases[] = {
        {1, 1, 16, 16}, {1, 1, 1, 1},      {3, 3, 1, 1},    {100, 50, 1, 7},
        {40, 40, 7, 1}, {4000, 1, 16, 16}, {1, 4000, 3, 5}, {5, 7, 700, 3},
    };
    for (const Pixel colour : {Pixel{10, 200, 30, 255}, Pixel{10, 200, 30, 128}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.source_width << "x" << c.source_height << " to " << c.width << "x"
                         << c.height << " alpha " << int(colour[3]));
            const Image source = solid_image(c.source_width, c.source_height, colour);
            const Image out = resample(view_of(source), c.width, c.height);
            ASSERT_EQ(out.width, c.width);
            ASSERT_EQ(out.height, c.height);
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    ASSERT_EQ(pixel_at(out, x, y), colour) << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST(Resample, FullyTransparentSourceGivesNoColour) {
    const Image source = solid_image(50, 30, {255, 128, 9, 0});
    const Image out = resample(view_of(source), 13, 40);
    for (const std::uint8_t value : out.pixels) {
        ASSERT_EQ(value, 0);
    }
}

TEST(Resample, SameSizeReturnsTheSamePixels) {
    // Hidden colours under transparent pixels included.
    const Image source = artwork(37, 23);
    EXPECT_EQ(resample(view_of(source), 37, 23).pixels, source.pixels);
}

TEST(ResampleOnto, SameSizeKeepsNoColourUnderFullyTransparentPixels) {
    // Laid over a transparent canvas at its own size, as at any other size, a pixel without
    // alpha keeps no colour; every other pixel is copied as it is.
    Image source = artwork(37, 23);
    test::set_pixel(source, 0, 0, {200, 100, 50, 0});
    test::set_pixel(source, 1, 0, {200, 100, 50, 1});
    Image canvas = solid_image(37, 23, {0, 0, 0, 0});
    detail::resample_onto(view_of(source), 37, 23, canvas, 0, 0, {0, 0, 0, 0});
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            const Pixel original = pixel_at(source, x, y);
            const Pixel expected = original[3] == 0 ? Pixel{0, 0, 0, 0} : original;
            ASSERT_EQ(pixel_at(canvas, x, y), expected) << x << "," << y;
        }
    }
}

TEST(Resample, ReadsOnlyTheViewedPart) {
    // A red square inside a blue frame: resampling the inner part must not see the frame.
    Image source = solid_image(12, 10, {0, 0, 255, 255});
    for (int y = 2; y < 8; ++y) {
        for (int x = 3; x < 9; ++x) {
            test::set_pixel(source, x, y, {255, 0, 0, 255});
        }
    }
    const Image out = resample(view_of(source, 3, 2, 6, 6), 4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            ASSERT_EQ(pixel_at(out, x, y), (Pixel{255, 0, 0, 255})) << x << "," << y;
        }
    }
}

TEST(ResampleOnto, CompositesOverTheBackgroundInside) {
    const Image source = artwork(64, 64);
    const Image picture = resample(view_of(source), 20, 20);
    const struct { detail::Rgba background; } cases[] = {{{0, 0, 255, 255}}, {{0, 255, 0, 128}}};
    for (const auto& c : cases) {
        const auto& bg = c.background;
        Image canvas = solid_image(30, 24, {bg[0], bg[1], bg[2], bg[3]});
        detail::resample_onto(view_of(source), 20, 20, canvas, 5, 2, bg);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 30; ++x) {
                const Pixel got = pixel_at(canvas, x, y);
                if (x < 5 || x >= 25 || y < 2 || y >= 22) {
                    ASSERT_EQ(got, (Pixel{bg[0], bg[1], bg[2], bg[3]})) << x << "," << y;
                    continue;
                }
                // Source-over of the resampled pixel, in floating point.
                const Pixel p = pixel_at(picture, x - 5, y - 2);
                const double sa = p[3] / 255.0;
                const double ba = bg[3] / 255.0;
                const double alpha = sa + ba * (1 - sa);
                ASSERT_NEAR(got[3], 255 * alpha, 1.0) << x << "," << y;
                for (int ch = 0; ch < 3; ++ch) {
                    const double colour = (p[ch] * sa + bg[ch] * ba * (1 - sa)) / alpha;
                    ASSERT_NEAR(got[ch], colour, 1.5) << x << "," << y << " channel " << ch;
                }
            }
        }
    }
}

TEST(ResampleOnto, TransparentBackgroundIsLeftAroundThePicture) {
    // A background without alpha is not blended: the picture's pixels, rounded alike, replace it.
    const Image source = artwork(64, 64);
    const Image picture = resample(view_of(source), 20, 20);
    const detail::Rgba background = {255, 0, 0, 0};
    Image canvas = solid_image(21, 22, {255, 0, 0, 0});
    detail::resample_onto(view_of(source), 20, 20, canvas, 1, 2, background);
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 21; ++x) {
            const bool inside = x >= 1 && y >= 2;
            const Pixel expected = inside ? pixel_at(picture, x - 1, y - 2) : Pixel{255, 0, 0, 0};
            ASSERT_EQ(pixel_at(canvas, x, y), expected) << x << "," << y;
        }
    }
}

// The whole picture a sparse view stands for: its stored pixels at their place, transparent around.
Image materialised(const detail::PlacedView& view) {
    Image out = solid_image(view.width, view.height, {0, 0, 0, 0});
    for (int y = 0; y < view.pixels.height; ++y) {
        std::copy_n(view.pixels.data + y * view.pixels.stride, view.pixels.width * 4,
                    out.pixels.begin() + ((view.top + y) * view.width + view.left) * 4);
    }
    return out;
}

TEST(SparseResample, GivesTheWholePicturesPixelsToTheBit) {
    // A frame (photo, artwork, or artwork without any transparency) at a place on a larger
    // transparent picture, resampled and laid over several backgrounds: every byte must equal
    // what the whole picture, made in memory, gives. Sizes reduce, enlarge or keep each side,
    // so that both pass orders and the copy run; frames touch edges, sit at odd offsets, or
    // are cut by a crop.
    const Image opaque_art = [] {
        Image art = artwork(19, 14);
        for (std::size_t i = 3; i < art.pixels.size(); i += 4) {
            art.pixels[i] = 255;
        }
        return art;
    }();
    const Image frames[] = {photo(23, 17), artwork(19, 14), opaque_art};
    const struct {
        const char* name;
        int width, height, left, top;  // the picture and the frame's place
        int crop_left, crop_top, crop_width, crop_height;
        int out_width, out_height;
    } cases[] = {
        {"reduced, odd place", 300, 200, 101, 57, 0, 0, 300, 200, 64, 43},
        {"reduced a lot", 900, 700, 3, 680, 0, 0, 900, 700, 16, 12},
        {"enlarged", 40, 30, 9, 7, 0, 0, 40, 30, 97, 71},
        {"wide to tall", 300, 40, 277, 23, 0, 0, 300, 40, 20, 90},
        {"tall to wide", 40, 300, 0, 0, 0, 0, 40, 300, 90, 20},
        {"frame at the far corner", 120, 90, 97, 73, 0, 0, 120, 90, 33, 31},
        {"same size", 60, 50, 11, 13, 0, 0, 60, 50, 60, 50},
        {"crop cuts the frame", 300, 200, 140, 90, 150, 50, 100, 100, 32, 32},
        {"crop misses the frame", 300, 200, 10, 10, 150, 50, 100, 100, 32, 32},
        {"crop inside the frame", 60, 60, 20, 20, 22, 22, 12, 9, 40, 30},
    };
    const detail::Rgba backgrounds[] = {
        {0, 0, 0, 0}, {255, 0, 0, 0}, {10, 200, 30, 255}, {0, 40, 255, 100}};
    for (const auto& c : cases) {
        for (const Image& frame : frames) {
            const detail::PlacedView picture{view_of(frame), c.left, c.top, c.width, c.height};
            const Image whole_picture = materialised(picture);
            const detail::PlacedView part =
                detail::part_of(picture, c.crop_left, c.crop_top, c.crop_width, c.crop_height);
            const detail::PixelView whole_part =
                view_of(whole_picture, c.crop_left, c.crop_top, c.crop_width, c.crop_height);
            ASSERT_EQ(resample(part, c.out_width, c.out_height).pixels,
                      resample(whole_part, c.out_width, c.out_height).pixels)
                << c.name << ", frame " << frame.width << "x" << frame.height;
            for (const detail::Rgba& bg : backgrounds) {
                Image sparse_canvas =
                    solid_image(c.out_width + 3, c.out_height + 2, {bg[0], bg[1], bg[2], bg[3]});
                Image whole_canvas = sparse_canvas;
                detail::resample_onto(part, c.out_width, c.out_height, sparse_canvas, 2, 1, bg);
                detail::resample_onto(whole_part, c.out_width, c.out_height, whole_canvas, 2, 1,
                                      bg);
                ASSERT_EQ(sparse_canvas.pixels, whole_canvas.pixels)
                    << c.name << ", frame " << frame.width << "x" << frame.height
                    << ", background alpha " << int{bg[3]};
            }
        }
    }
}

TEST(SparseResample, NothingStoredGivesATransparentPicture) {
    const detail::PlacedView nothing{{nullptr, 0, 0, 0}, 0, 0, 20000, 20000};
    const Image out = resample(nothing, 64, 64);
    EXPECT_EQ(out.pixels, solid_image(64, 64, {0, 0, 0, 0}).pixels);
}

}  // namespace
}  // namespace brimvane
