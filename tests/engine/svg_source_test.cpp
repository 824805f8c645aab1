// SVG and SVGZ sources: every size drawn from the vector (pixel for pixel what librsvg's own tool
// draws at that size), placed by the rules rasters follow, recognised by content, and refused
// with one line when the document gives no size.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "brimvane/converter.hpp"
#include "brimvane/decode.hpp"
#include "brimvane/kit_preview.hpp"
#include "engine/decode/decode.hpp"
#include "file_io.hpp"
#include "image_fixtures.hpp"
#include "svg_fixtures.hpp"
#include "temp_dir.hpp"
#include "written_ico_reader.hpp"
#include "written_png_reader.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;
using test::Pixel;
using test::pixel_at;
using test::svg_document;

// Writes small sources into a temporary folder, converts them in-process and reads the written PNG
// and ICO files back as pixels to compare. The fixture does the work the tests share: a test
// writes a source, converts it into a numbered output folder, then loads a picture by its size.
// Expected pixels come from a librsvg reference drawing, from a second conversion or from the
// preview. The size and preview checks also call the decoding and rendering functions directly,
// and the refusal and stop checks look at the exception that leaves the batch call.
std::string png_name(int size) {
    return "icon_" + std::to_string(size) + "x" + std::to_string(size) + ".png";
}

// GoogleTest builds a new fixture object for each test, so the folder and the run counter start
// afresh and tests cannot see each other's files.
class SvgSource : public testing::Test {
  protected:
    // Writing a name again replaces the earlier source, which the table tests rely on when they
    // reuse one file name per row.
    fs::path write(const std::string& name, const std::string& bytes) const {
        test::write_file(dir_ / name, bytes);
        return dir_ / name;
    }

    // Converts `source` into a fresh folder; returns it.
    fs::path convert(const fs::path& source, const std::vector<int>& sizes,
                     const std::vector<Format>& formats, FitMode fit = FitMode::contain,
                     const std::string& background = "transparent",
                     const ProgressSink& progress = {}, std::stop_token stop = {}) {
        KitSettings settings;
        // The counter rises before it is used, so a test's first run goes to "out1", the next to
        // "out2". Two conversions in one test therefore never overwrite each other's identically
        // named icons.
        settings.output_dir = dir_ / ("out" + std::to_string(++runs_));
        settings.sizes = sizes;
        settings.formats = formats;
        settings.fit = fit;
        settings.background = background;
        // The callback holds the settings by reference, so they must outlive the batch call. An
        // error or a stop leaves through this call as an exception, and then no folder is
        // returned.
        convert_batch(
            {source},
            [&settings](const fs::path& path, int index) {
                return options_for(settings, path, index);
            },
            progress, BatchLookahead::none, std::move(stop));
        return settings.output_dir;
    }

    // Expects the layout with one subfolder per format and the "icon_16x16.png" naming, so a
    // change to either default breaks this lookup.
    static Image png_of(const fs::path& out, int size) {
        return test::decode_png(test::read_file(out / "PNG" / png_name(size)));
    }

    test::TempDir dir_;
    int runs_ = 0;
};

// The size checks are ASSERTs, which return from this helper only; the calling test carries on
// with its next comparison. The pixels are compared inside EXPECT_TRUE so that a mismatch prints
// the label and not the whole buffers.
void expect_same_pixels(const Image& actual, const Image& expected, const std::string& what) {
    ASSERT_EQ(actual.width, expected.width) << what;
    ASSERT_EQ(actual.height, expected.height) << what;
    EXPECT_TRUE(actual.pixels == expected.pixels) << what;
}

TEST_F(SvgSource, EverySizeIsTheReferenceDrawingAtThatSizeAndTheIconHoldsThePngs) {
    const fs::path logo = write("logo.svg", test::svg_logo());
    const std::vector<int> sizes = {16, 32, 48, 256};
    const fs::path out = convert(logo, sizes, {Format::png, Format::ico});

    std::vector<Image> pngs;
    for (const int size : sizes) {
        pngs.push_back(png_of(out, size));
        expect_same_pixels(pngs.back(), test::rsvg_reference(logo, size, size),
                           "size " + std::to_string(size));
    }
    // Entries are matched to PNGs by position, so the icon must list its pictures in the order the
    // sizes were asked for.
    const std::vector<Image> entries = test::decode_ico(test::read_file(out / "ICO" / "icon.ico"));
    ASSERT_EQ(entries.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        expect_same_pixels(entries[i], pngs[i], "icon entry " + std::to_string(sizes[i]));
    }
}

TEST_F(SvgSource, SvgzDrawsAsItsText) {
    const fs::path plain = write("logo.svg", test::svg_logo());
    const fs::path packed = write("logo.svgz", test::gzipped(test::svg_logo()));
    const fs::path plain_out = convert(plain, {16, 48}, {Format::png});
    const fs::path packed_out = convert(packed, {16, 48}, {Format::png});
    for (const int size : {16, 48}) {
        expect_same_pixels(png_of(packed_out, size), png_of(plain_out, size), "svgz");
    }
}

TEST_F(SvgSource, IntrinsicSizeFromWidthAndHeightElseTheViewBox) {
    // Lengths are converted at 96 pixels per inch and rounded: 10mm is 10 / 25.4 * 96 = 37.8,
    // giving 38, and 72pt is one inch, giving 96. Absolute lengths win over the viewBox, while
    // percentages fall back to its width and height, whatever its origin.
    const struct {
        const char* attributes;
        int width;
        int height;
    } cases[] = {
        {R"(width="20" height="10")", 20, 10},
        {R"(width="20px" height="10.4px" viewBox="0 0 1 1")", 20, 10},
        {R"(width="10mm" height="5mm")", 38, 19},
        {R"(width="1in" height="72pt")", 96, 96},
        {R"(viewBox="0 0 30 15")", 30, 15},
        {R"(width="100%" height="100%" viewBox="-5 -5 40 10")", 40, 10},
        {R"(width="200000" height="100000")", 200000, 100000},
    };
    for (const auto& c : cases) {
        const fs::path path = write("sized.svg", svg_document(c.attributes, "<rect/>"));
        const PlacedImage source = detail::decode_source(path, FitMode::contain, {16}, {});
        EXPECT_EQ(source.width, c.width) << c.attributes;
        EXPECT_EQ(source.height, c.height) << c.attributes;
        // The size is reported without a drawing of the whole picture; at 200000 x 100000 that
        // would be 20 billion pixels.
        EXPECT_TRUE(source.image.pixels.empty()) << c.attributes;
    }
    // The preview's whole picture is drawn at that size, the longer side at most 2048 pixels.
    const PlacedImage small =
        decode_placed_image(write("small.svg", svg_document(R"(width="20" height="10")", "")));
    EXPECT_EQ(small.image.width, 20);
    EXPECT_EQ(small.image.height, 10);
    // The scale is 2048 / 200000, so the height becomes 100000 * 0.01024 = 1024. Here the reported
    // width is that of the drawn picture, not the 200000 the document states.
    const PlacedImage huge = decode_placed_image(
        write("huge.svg", svg_document(R"(width="200000" height="100000")", "")));
    EXPECT_EQ(huge.image.width, 2048);
    EXPECT_EQ(huge.image.height, 1024);
    EXPECT_EQ(huge.width, 2048);
}

TEST_F(SvgSource, RefusedWithOneLineWithoutASizeOrWithNoArea) {
    // One usable length is not enough: width="50%" with height="20" and no viewBox counts as no
    // size. A stated zero is a different refusal, because the size is known but empty.
    const struct {
        const char* attributes;
        const char* reason;
    } cases[] = {
        {"", "the SVG document gives neither its width and height nor a viewBox."},
        {R"(width="50%" height="20")",
         "the SVG document gives neither its width and height nor a viewBox."},
        {R"(width="0" height="20")", "the SVG document has no area to draw."},
        {R"(viewBox="0 0 0 10")", "the SVG document has no area to draw."},
    };
    for (const auto& c : cases) {
        const fs::path path = write("unsized.svg", svg_document(c.attributes, "<rect/>"));
        EXPECT_THAT([&] { convert(path, {16}, {Format::png}); },
                    testing::ThrowsMessage<Error>(
                        testing::StrEq("Cannot read '" + path.string() + "': " + c.reason)))
            << c.attributes;
    }
}

// A solid rectangle filling a 200 x 100 (or 8 x 3) document lands on exactly the pixels a solid
// raster of that size does, in every fit mode, over the background in "contain" only.
TEST_F(SvgSource, FitModesPlaceTheDrawingAsTheyPlaceARaster) {
    // The shapes cover wide and tall sources, one larger than both icon sizes and two that are
    // smaller than the 64 pixel icon.
    for (const auto& [width, height] : {std::pair{200, 100}, std::pair{8, 3}, std::pair{3, 8}}) {
        const std::string size_text =
            "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"";
        const fs::path vector =
            write("solid.svg",
                  svg_document(size_text, R"(<rect width="100%" height="100%" fill="#ff0000"/>)"));
        const fs::path raster = dir_ / "solid.png";
        test::save(test::solid_image(width, height, {255, 0, 0, 255}), raster);
        for (const FitMode fit : {FitMode::contain, FitMode::cover, FitMode::stretch}) {
            for (const int size : {8, 64}) {
                // The green background differs from the red drawing, so an edge placed one pixel
                // off shows up as a mismatch.
                const fs::path drawn = convert(vector, {size}, {Format::png}, fit, "#00ff0080");
                const fs::path scaled = convert(raster, {size}, {Format::png}, fit, "#00ff0080");
                expect_same_pixels(png_of(drawn, size), png_of(scaled, size),
                                   size_text + " at " + std::to_string(size) + " in mode " +
                                       std::to_string(static_cast<int>(fit)));
            }
        }
    }
}

// "cover" keeps the centre: the red and blue halves of a 200 x 100 document meet in the middle of
// the square, drawn sharp.
TEST_F(SvgSource, CoverKeepsTheCentreSharp) {
    const fs::path halves = write(
        "halves.svg", svg_document(R"(width="200" height="100")",
                                   R"(<rect width="100" height="100" fill="#ff0000"/>)"
                                   R"(<rect x="100" width="100" height="100" fill="#0000ff"/>)"));
    // Covering 64 x 64 scales the document by 0.64 to 128 x 64 and cuts 32 columns from each side.
    // The colours meet at 100 * 0.64 - 32 = 32, so column 31 is pure red and column 32 pure blue,
    // with no blended column between.
    const Image square = png_of(convert(halves, {64}, {Format::png}, FitMode::cover), 64);
    for (const int y : {0, 31, 63}) {
        EXPECT_EQ(pixel_at(square, 0, y), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(pixel_at(square, 31, y), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(pixel_at(square, 32, y), (Pixel{0, 0, 255, 255}));
        EXPECT_EQ(pixel_at(square, 63, y), (Pixel{0, 0, 255, 255}));
    }
}

TEST_F(SvgSource, ContentDecidesNotTheSuffix) {
    const fs::path logo = write("logo.svg", test::svg_logo());
    const fs::path as_png = write("drawing.png", test::svg_logo());
    expect_same_pixels(png_of(convert(as_png, {32}, {Format::png}), 32),
                       png_of(convert(logo, {32}, {Format::png}), 32), "SVG named .png");

    const fs::path raster = dir_ / "raster.png";
    test::save(test::solid_image(4, 4, {0, 0, 255, 255}), raster);
    const fs::path png_as_svg = write("picture.svg", test::read_file(raster));
    EXPECT_EQ(pixel_at(png_of(convert(png_as_svg, {8}, {Format::png}), 8), 3, 3),
              (Pixel{0, 0, 255, 255}));

    const std::string not_an_image =
        "': the content is not a BMP, GIF, ICO, JPEG, PNG, SVG, TIFF or WebP image.";
    // The second case is XML with an svg element inside another root, which must not count as an
    // SVG document; the third shows that gzip data is judged by what it unpacks to. Only the first
    // entry spells out its pair type, and the others take it from there.
    for (const auto& [name, bytes] :
         {std::pair<std::string, std::string>{"notes.svg", "just text\n"},
          {"page.svg", "<?xml version=\"1.0\"?><html><svg/></html>"},
          {"notes.svgz", test::gzipped("just text\n")}}) {
        const fs::path path = write(name, bytes);
        EXPECT_THAT([&] { convert(path, {16}, {Format::png}); },
                    testing::ThrowsMessage<Error>(
                        testing::StrEq("Cannot read '" + path.string() + not_an_image)))
            << name;
    }
}

TEST_F(SvgSource, KitPreviewShowsWhatTheFilesHold) {
    const fs::path logo = write("logo.svg", test::svg_logo());
    const fs::path out = convert(logo, {16, 24, 64}, {Format::png}, FitMode::contain, "#203040");
    const KitPreview kit = render_kit(logo, {16, 24, 64}, FitMode::contain, "#203040");
    // Stops the test here on a wrong count, since the lines below index the renderings, which
    // follow the order of the requested sizes.
    ASSERT_EQ(kit.renderings.size(), 3U);
    expect_same_pixels(kit.renderings[0], png_of(out, 16), "16");
    expect_same_pixels(kit.renderings[1], png_of(out, 24), "24");
    expect_same_pixels(kit.renderings[2], png_of(out, 64), "64");
}

// A stop requested once the source's turn has come ends the run before anything is written.
TEST_F(SvgSource, StopDuringTheSourceEndsTheRunWithNothingWritten) {
    const fs::path logo = write("logo.svg", test::svg_logo());
    std::stop_source stop;
    // Asks for the stop from inside the progress call, which makes the moment repeatable without a
    // second thread or a delay.
    const ProgressSink stop_at_start = [&stop](const std::string& message) {
        if (message.rfind("Processing", 0) == 0) {
            stop.request_stop();
        }
    };
    EXPECT_THROW(convert(logo, {16, 512}, {Format::png, Format::ico}, FitMode::contain,
                         "transparent", stop_at_start, stop.get_token()),
                 Cancelled);
    // The conversion threw and returned no path, so the folder is named directly: "out1" is the
    // first run of this test.
    EXPECT_FALSE(fs::exists(dir_ / "out1"));
}

}  // namespace
}  // namespace brimvane
