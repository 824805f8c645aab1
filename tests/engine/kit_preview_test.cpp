// The kit preview's renderings: the pixels a conversion writes, the sizes a preview leaves out,
// what it refuses, and when a renderer reads its file again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "brimvane/converter.hpp"
#include "brimvane/decode.hpp"
#include "brimvane/errors.hpp"
#include "brimvane/kit_preview.hpp"
#include "brimvane/kit_settings.hpp"
#include "file_io.hpp"
#include "image_fixtures.hpp"
#include "run_options.hpp"
#include "temp_dir.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;

// A wide picture: colour ramps inside an ellipse, transparent around it, so that every fit mode
// and background gives different pixels.
Image wide_logo(int width, int height) {
    Image image = test::gradient_image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - width / 2.0) / (width * 0.4);
            const double dy = (y + 0.5 - height / 2.0) / (height * 0.45);
            if (dx * dx + dy * dy > 1.0) {
                image.pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = 0;
            }
        }
    }
    return image;
}

// The PNG files a conversion of `source` writes, decoded, for each of `shown`.
std::vector<Image> converted(const fs::path& source, const fs::path& out,
                             const std::vector<int>& sizes, const std::vector<int>& shown,
                             FitMode fit, const std::string& background) {
    KitSettings settings = test::settings_in(out, sizes);
    settings.fit = fit;
    settings.background = background;
    convert_batch({source}, [&settings](const fs::path& path, int index) {
        return options_for(settings, path, index);
    });
    std::vector<Image> images;
    for (const int size : shown) {
        const std::string name =
            "icon_" + std::to_string(size) + "x" + std::to_string(size) + ".png";
        images.push_back(decode_image(out / "PNG" / name));
    }
    return images;
}

// For a photo the largest size listed decides how far it is decoded reduced, even where that
// size is too large to preview: the small renderings still match the files.
TEST(KitPreview, PixelsAreThoseOfTheWrittenPngFiles) {
    test::TempDir dir;
    const struct {
        const char* suffix;
        std::vector<int> sizes;
        std::vector<int> shown;
        FitMode fit;
        std::string background;
    } cases[] = {
        {".png", {16, 32, 48, 256}, {16, 32, 48, 256}, FitMode::contain, "transparent"},
        {".png", {16, 24, 64}, {16, 24, 64}, FitMode::cover, "transparent"},
        {".png", {20, 100}, {20, 100}, FitMode::stretch, "transparent"},
        {".png", {16, 33, 128}, {16, 33, 128}, FitMode::contain, "#336699"},
        {".png", {32, 64}, {32, 64}, FitMode::cover, "#33669980"},
        {".jpg", {16, 40}, {16, 40}, FitMode::contain, "#ffffff"},
        {".jpg", {16, 40, 2100}, {16, 40}, FitMode::cover, "transparent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.suffix) + " " + std::string(to_text(c.fit)) + " " +
                     c.background + " up to " + std::to_string(c.sizes.back()));
        const fs::path source = dir / (std::string("logo") + c.suffix);
        test::save(wide_logo(1200, 700), source);
        const KitPreview kit = render_kit(source, c.sizes, c.fit, c.background);
        const std::vector<Image> files =
            converted(source, dir / "out", c.sizes, c.shown, c.fit, c.background);
        ASSERT_EQ(kit.renderings.size(), c.shown.size());
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_EQ(kit.renderings[i].width, c.shown[i]);
            EXPECT_EQ(kit.renderings[i].height, c.shown[i]);
            EXPECT_TRUE(kit.renderings[i].pixels == files[i].pixels) << "size " << c.shown[i];
        }
        fs::remove_all(dir / "out");
    }
}

TEST(KitPreview, LeavesOutSizesTooLargeToPreview) {
    const struct {
        std::vector<int> sizes;
        std::vector<int> shown;
        std::vector<int> not_shown;
    } cases[] = {
        {{256, 16, 32, 16}, {16, 32, 256}, {}},
        {{16, 2048, 2049, 100000}, {16, 2048}, {2049, 100000}},
        // Together they would hold more than two of the largest.
        {{2046, 2047, 2048, 64}, {64, 2046, 2047}, {2048}},
    };
    for (const auto& c : cases) {
        const KitPreview plan = plan_kit_preview(c.sizes);
        std::vector<int> shown;
        for (const Image& rendering : plan.renderings) {
            shown.push_back(rendering.width);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(plan.not_shown, c.not_shown);
    }
    // A huge size is neither rendered nor held.
    test::TempDir dir;
    test::save(wide_logo(300, 200), dir / "logo.png");
    const KitPreview kit =
        render_kit(dir / "logo.png", {16, 1000000}, FitMode::contain, "transparent");
    ASSERT_EQ(kit.renderings.size(), 1U);
    EXPECT_EQ(kit.renderings[0].width, 16);
    EXPECT_EQ(kit.not_shown, std::vector<int>{1000000});
}

// A renderer keeps the decoded source while the file, the fit and the largest size stay: shown
// here by damaging the file behind its back, keeping its size and modification time.
TEST(KitRenderer, DecodesAgainOnlyWhenTheFileFitOrLargestSizeChange) {
    test::TempDir dir;
    const fs::path source = dir / "logo.png";
    test::save(wide_logo(300, 200), source);
    const KitPreview expected = render_kit(source, {16, 64}, FitMode::contain, "#336699");
    KitRenderer renderer;
    renderer.render(source, {32, 64}, FitMode::contain, "transparent");

    const auto stamp = fs::last_write_time(source);
    test::write_file(source, std::string(fs::file_size(source), 'x'));
    fs::last_write_time(source, stamp);
    const KitPreview again = renderer.render(source, {16, 64}, FitMode::contain, "#336699");
    ASSERT_EQ(again.renderings.size(), expected.renderings.size());
    for (std::size_t i = 0; i < again.renderings.size(); ++i) {
        EXPECT_TRUE(again.renderings[i].pixels == expected.renderings[i].pixels) << i;
    }

    const auto render_again = [&](const std::vector<int>& sizes, FitMode fit) {
        return [&renderer, &source, sizes, fit] {
            renderer.render(source, sizes, fit, "transparent");
        };
    };
    const auto read_again = testing::ThrowsMessage<Error>(
        "Cannot read '" + source.string() +
        "': the content is not a BMP, GIF, ICO, JPEG, PNG, SVG, TIFF or WebP image.");
    EXPECT_THAT(render_again({16, 128}, FitMode::contain), read_again) << "a larger largest size";
    EXPECT_THAT(render_again({16, 64}, FitMode::cover), read_again) << "another fit";
    fs::last_write_time(source, stamp + std::chrono::seconds(1));
    EXPECT_THAT(render_again({16, 64}, FitMode::contain), read_again) << "a newer file";
}

TEST(KitPreview, RefusesWhatAConversionRefuses) {
    test::TempDir dir;
    const fs::path source = dir / "logo.png";
    test::save(wide_logo(30, 20), source);
    EXPECT_THROW(render_kit(source, {16}, FitMode::contain, "#12345"), InvalidValue);
    EXPECT_THROW(render_kit(source, {0, 16}, FitMode::contain, "transparent"), InvalidValue);
    EXPECT_THROW(render_kit(dir / "missing.png", {16}, FitMode::contain, "transparent"), Error);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(render_kit(source, {16}, FitMode::contain, "transparent", stop.get_token()),
                 Cancelled);
}

}  // namespace
}  // namespace brimvane
