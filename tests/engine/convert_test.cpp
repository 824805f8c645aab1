// The per-image and batch drivers: order of files and messages, the three format steps, numbering,
// and what a failure leaves behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <stop_token>
#include <string>
#include <vector>

#include "brimvane/converter.hpp"
#include "brimvane/decode.hpp"
#include "brimvane/kit_settings.hpp"
#include "engine/encode/ico_writer.hpp"
#include "engine/encode/svg_writer.hpp"
#include "engine/output/names.hpp"
#include "file_io.hpp"
#include "icns_checks.hpp"
#include "image_fixtures.hpp"
#include "run_options.hpp"
#include "temp_dir.hpp"
#include "written_ico_reader.hpp"

namespace brimvane {
namespace {

using testing::HasSubstr;
using testing::StrEq;
using testing::ThrowsMessage;

namespace fs = std::filesystem;
using test::files_under;
using test::options_in;
using test::pixel_at;
using test::solid_image;
using Messages = std::vector<std::string>;
using Paths = std::vector<fs::path>;

// The source is one opaque colour, so scaling leaves every covered pixel away from the picture's
// edges exactly this value. That is why the tests can compare pixels for equality and need no
// tolerance.
constexpr test::Pixel RED = {255, 0, 0, 255};

// A progress sink that keeps what it is sent.
struct Recorder {
    Messages messages;
    ProgressSink sink() {
        // The sink captures this Recorder by address, so the Recorder must stay alive and in place
        // for as long as a conversion may still report to the sink.
        return [this](const std::string& message) { messages.push_back(message); };
    }
};

// Gives each test its own temporary folder holding a 20x10 red source and an output folder that
// already exists but is empty. A test can therefore show that nothing was written by counting zero
// entries in `out`, folders included. The source is wider than it is high, so a contained
// rendering has clear bands above and below.
class ConvertTest : public ::testing::Test {
  protected:
    ConvertTest() {
        test::save(solid_image(20, 10, RED), source);
        fs::create_directories(out);
    }
    // Must stay declared before `source` and `out`: members are initialised in declaration order,
    // and both paths are built from it before the constructor body saves the source.
    test::TempDir dir;
    fs::path source = dir / "red.png";
    fs::path out = dir / "out";
    Recorder progress;
};

TEST_F(ConvertTest, WritesFormatsInListOrderEachSizeOnce) {
    const fs::path second = dir / "second.png";
    test::save(solid_image(8, 8, {0, 0, 255, 255}), second);
    int calls = 0;
    const Paths written = convert_batch(
        {source, second},
        [&](const fs::path& path, int index) {
            ++calls;
            // Batch indexes start at 1, so 1 is the first source and 2 the second. The same number
            // becomes the suffix of the sequence name, as in icon_001 and icon_002.
            EXPECT_EQ(path, index == 1 ? source : second);
            ConversionOptions options =
                options_in(out, {64, 16, 64}, {Format::png, Format::svg, Format::ico});
            options.base_name = detail::base_name_for(NamingMode::sequence, "icon", path, index);
            return options;
        },
        progress.sink());
    EXPECT_EQ(calls, 2);
    // Within a format the sizes keep the order of their first mention: from {64, 16, 64} come 64
    // and then 16, and the repeated 64 adds neither a message nor a file. A source is finished in
    // all its formats before the next one's "Processing" line.
    const Messages expected = {
        "Processing red.png...",         "PNG 64x64: icon_001_64x64.png",
        "PNG 16x16: icon_001_16x16.png", "SVG 64x64: icon_001_64x64.svg",
        "SVG 16x16: icon_001_16x16.svg", "ICO bundle: icon_001.ico (64, 16, 64px)",
        "Processing second.png...",      "PNG 64x64: icon_002_64x64.png",
        "PNG 16x16: icon_002_16x16.png", "SVG 64x64: icon_002_64x64.svg",
        "SVG 16x16: icon_002_16x16.svg", "ICO bundle: icon_002.ico (64, 16, 64px)",
    };
    EXPECT_EQ(progress.messages, expected);
    const Paths expected_paths = {
        out / "PNG" / "icon_001_64x64.png", out / "PNG" / "icon_001_16x16.png",
        out / "SVG" / "icon_001_64x64.svg", out / "SVG" / "icon_001_16x16.svg",
        out / "ICO" / "icon_001.ico",       out / "PNG" / "icon_002_64x64.png",
        out / "PNG" / "icon_002_16x16.png", out / "SVG" / "icon_002_64x64.svg",
        out / "SVG" / "icon_002_16x16.svg", out / "ICO" / "icon_002.ico",
    };
    EXPECT_EQ(written, expected_paths);
    // The count goes into subfolders: three format folders plus five files for each of the two
    // sources (two PNG, two SVG, one ICO), 13 in all. An unexpected extra folder would show here
    // even if it were empty.
    EXPECT_EQ(test::count_entries(out), 3 + 10) << "PNG, SVG, ICO and the files, no BMP folder";

    // The 20x10 source, contained: 64x32 at y = 16.
    const Image png = decode_image(out / "PNG" / "icon_001_64x64.png");
    // A fatal check, because the pixel reads below index up to column 32 and row 32 and would
    // leave a smaller picture.
    ASSERT_EQ(png.width, 64);
    EXPECT_EQ(pixel_at(png, 32, 32), RED);
    // The scale is 64 / 20 = 3.2, so the height becomes 10 * 3.2 = 32 and the free space above it
    // (64 - 32) / 2 = 16 rows. Row 15 is thus the last clear one and row 16 the first red one,
    // which catches a placement that is off by a single row.
    EXPECT_EQ(pixel_at(png, 32, 15)[3], 0);
    EXPECT_EQ(pixel_at(png, 32, 16), RED);
}

// Compares the embedded data with the PNG file from the same run, byte for byte through its base64
// form, so an SVG that encoded its own rendering differently would fail. The title must equal the
// file's name without its extension.
TEST_F(ConvertTest, SvgCarriesTheVeryBytesOfThePngFile) {
    convert_image(source, options_in(out, {16, 32}, {Format::png, Format::svg}));
    for (const std::string stem : {"icon_16x16", "icon_32x32"}) {
        const std::string png = test::read_file(out / "PNG" / (stem + ".png"));
        const std::string svg = test::read_file(out / "SVG" / (stem + ".svg"));
        const std::string uri = "data:image/png;base64," + base64_encode(png);
        const std::size_t first = svg.find(uri);
        ASSERT_NE(first, std::string::npos) << stem;
        // The search resumes after the end of the first match, so it can only succeed on a
        // separate, equally complete copy of the picture.
        EXPECT_NE(svg.find(uri, first + uri.size()), std::string::npos) << "second copy";
        EXPECT_NE(svg.find("<title id=\"title\">" + stem + "</title>"), std::string::npos) << svg;
    }
}

// Sizes up to 256 enter the icon in the order given and once each; larger ones are left out
// without an error. {16, 257, 48} therefore gives 16 and 48, and {512, 1024} leaves nothing to
// bundle, so no file, message or folder may appear.
TEST_F(ConvertTest, IcoHoldsEachQualifyingSizeScaledFromTheLargest) {
    const struct {
        std::vector<int> sizes;
        std::string message;  // empty: no icon file at all
        std::vector<int> entries;
    } cases[] = {
        {{64, 16, 64}, "ICO bundle: icon.ico (64, 16, 64px)", {64, 16}},
        {{256}, "ICO bundle: icon.ico (256px)", {256}},
        {{16, 257, 48}, "ICO bundle: icon.ico (16, 48px)", {16, 48}},
        {{512, 1024}, "", {}},
        {{}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.empty() ? "no icon" : c.message);
        // Each case uses a folder of its own whose "out" does not exist yet. The fixture's `out`
        // is created up front and could not show that a conversion without an icon makes no
        // folder.
        test::TempDir case_dir;
        Recorder recorder;
        const Paths written = convert_image(
            source, options_in(case_dir / "out", c.sizes, {Format::ico}), recorder.sink());
        if (c.message.empty()) {
            EXPECT_TRUE(written.empty());
            EXPECT_TRUE(recorder.messages.empty());
            EXPECT_FALSE(fs::exists(case_dir / "out")) << "no folder without a file";
            continue;
        }
        // Fatal because `written.front()` is read just below, which is undefined on an empty
        // vector. The entry count is checked fatally for the same reason, before the loop indexes
        // the expected sizes.
        ASSERT_EQ(written, Paths{case_dir / "out" / "ICO" / "icon.ico"});
        EXPECT_EQ(recorder.messages, Messages{c.message});
        const std::vector<Image> entries = test::decode_ico(test::read_file(written.front()));
        ASSERT_EQ(entries.size(), c.entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].width, c.entries[i]);
            EXPECT_EQ(entries[i].height, c.entries[i]);
            // The centre always lies on the contained picture: at size 16 the source becomes 16x8
            // and fills rows 4 to 11, so row 8 is red. A corner would be clear instead.
            const int middle = c.entries[i] / 2;
            EXPECT_EQ(pixel_at(entries[i], middle, middle), RED);
        }
    }
}

// Only sizes that have an ICNS type are bundled, so 48 and 800 drop out. Unlike the ICO line, the
// message lists the sizes in ascending order: {1024, 512, 32} is reported as 32, 512, 1024. One
// size can fill two types, as 32 does with icp5 and ic11, so the list of types can be longer than
// the list of sizes.
TEST_F(ConvertTest, IcnsHoldsThePngFilesOfItsSizesUnderEachOfTheirTypes) {
    const struct {
        std::vector<int> sizes;
        std::string message;  // empty: no ICNS file at all
        std::vector<std::string> types;
    } cases[] = {
        {{64, 16, 64, 48, 800}, "ICNS bundle: icon.icns (16, 64px)", {"icp4", "ic12"}},
        {{1024, 512, 32},
         "ICNS bundle: icon.icns (32, 512, 1024px)",
         {"icp5", "ic11", "ic09", "ic14", "ic10"}},
        {{128, 256}, "ICNS bundle: icon.icns (128, 256px)", {"ic07", "ic08", "ic13"}},
        {{48, 800}, "", {}},
        {{}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.empty() ? "no ICNS" : c.message);
        test::TempDir case_dir;
        Recorder recorder;
        const fs::path case_out = case_dir / "out";
        const Paths written =
            convert_image(source, test::options_in(case_out, c.sizes, {Format::icns, Format::png}),
                          recorder.sink());
        Messages messages;  // all but the PNG files' lines, which the ICNS line comes before
        std::copy_if(recorder.messages.begin(), recorder.messages.end(),
                     std::back_inserter(messages),
                     [](const std::string& message) { return !message.starts_with("PNG "); });
        if (c.message.empty()) {
            EXPECT_TRUE(messages.empty());
            EXPECT_FALSE(fs::exists(case_out / "ICNS")) << "no folder without a file";
            continue;
        }
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.front(), case_out / "ICNS" / "icon.icns");
        EXPECT_EQ(messages, Messages{c.message});
        EXPECT_EQ(recorder.messages.front(), c.message) << "before the PNG files";
        // Runs only for cases with a bundle, since the others left the loop above. It relies on
        // the PNG files having been written under the same base name, "icon".
        test::expect_icns_of_pngs(written.front(), case_out / "PNG", "icon", c.types);
    }
}

TEST_F(ConvertTest, IcnsIsPlacedAndNumberedLikeTheIco) {
    fs::create_directories(out / "ICNS");
    test::write_file(out / "ICNS" / "icon.icns", "kept");
    // Asking for the format twice without overwriting needs two free names. icon.icns is taken, so
    // the first pass gets icon_2 and the second icon_3. Size 48 has no ICNS type and is missing
    // from the messages.
    ConversionOptions options = test::options_in(out, {32, 48}, {Format::icns, Format::icns});
    options.overwrite = false;
    EXPECT_EQ(convert_image(source, options, progress.sink()),
              (Paths{out / "ICNS" / "icon_2.icns", out / "ICNS" / "icon_3.icns"}));
    EXPECT_EQ(progress.messages,
              (Messages{"ICNS bundle: icon_2.icns (32px)", "ICNS bundle: icon_3.icns (32px)"}));
    EXPECT_EQ(test::read_file(out / "ICNS" / "icon.icns"), "kept");
    EXPECT_EQ(test::read_file(out / "ICNS" / "icon_2.icns"),
              test::read_file(out / "ICNS" / "icon_3.icns"));

    options.overwrite = true;
    options.organize_by_format = false;
    // With overwriting on, both passes write the same path, so the returned list names it twice
    // although only one file exists. Without format folders it lies directly in `out`.
    EXPECT_EQ(convert_image(source, options), (Paths{out / "icon.icns", out / "icon.icns"}));
    // One ICNS folder, the three files in it from the first half of the test, and the single file
    // beside it: 5 entries.
    EXPECT_EQ(test::count_entries(out), 1 + 3 + 1);
}

// Each file name is numbered on its own, by the first free number. The 32x32 PNG finds the plain
// name and _2 taken and becomes _3, while ICO and SVG find only the plain name taken and become
// _2. The second mention of PNG and ICO then sees the files of the first and moves on to _4 and
// _3.
TEST_F(ConvertTest, NumbersEveryFormatWhenNotOverwriting) {
    fs::create_directories(out / "PNG");
    fs::create_directories(out / "ICO");
    fs::create_directories(out / "SVG");
    test::write_file(out / "PNG" / "icon_32x32.png", "kept 1");
    test::write_file(out / "PNG" / "icon_32x32_2.png", "kept 2");
    test::write_file(out / "ICO" / "icon.ico", "kept 3");
    test::write_file(out / "SVG" / "icon_32x32.svg", "kept 4");
    ConversionOptions options =
        options_in(out, {32}, {Format::png, Format::ico, Format::svg, Format::png, Format::ico});
    options.overwrite = false;
    const Paths written = convert_image(source, options, progress.sink());
    const Messages expected = {
        "PNG 32x32: icon_32x32_3.png",   "ICO bundle: icon_2.ico (32px)",
        "SVG 32x32: icon_32x32_2.svg",   "PNG 32x32: icon_32x32_4.png",
        "ICO bundle: icon_3.ico (32px)",
    };
    EXPECT_EQ(progress.messages, expected);
    EXPECT_EQ(written.size(), 5u);
    EXPECT_EQ(test::read_file(out / "PNG" / "icon_32x32.png"), "kept 1");
    EXPECT_EQ(test::read_file(out / "PNG" / "icon_32x32_2.png"), "kept 2");
    EXPECT_EQ(test::read_file(out / "ICO" / "icon.ico"), "kept 3");
    EXPECT_EQ(test::read_file(out / "SVG" / "icon_32x32.svg"), "kept 4");
    EXPECT_EQ(test::read_file(out / "PNG" / "icon_32x32_3.png"),
              test::read_file(out / "PNG" / "icon_32x32_4.png"));
    // The title has to follow the name finally chosen, number included, so it cannot be fixed
    // before the free name is known.
    const std::string svg = test::read_file(out / "SVG" / "icon_32x32_2.svg");
    EXPECT_NE(svg.find("<title id=\"title\">icon_32x32_2</title>"), std::string::npos) << svg;
}

// A format listed twice is written twice to one path. The result holds two equal entries while the
// folder holds one file, so the length of the returned list is not always the number of files on
// disk.
TEST_F(ConvertTest, OverwriteReplacesInPlace) {
    fs::create_directories(out / "PNG");
    test::write_file(out / "PNG" / "icon_32x32.png", "old");
    const Paths written = convert_image(source, options_in(out, {32}, {Format::png, Format::png}));
    EXPECT_EQ(written, (Paths{out / "PNG" / "icon_32x32.png", out / "PNG" / "icon_32x32.png"}));
    EXPECT_EQ(test::count_entries(out / "PNG"), 1);
    EXPECT_EQ(decode_image(out / "PNG" / "icon_32x32.png").width, 32);
}

// Output names held by symbolic links while overwriting: one to the source itself is numbered
// around, one to a file elsewhere is replaced as a link. Neither file behind them is written.
TEST_F(ConvertTest, OverwriteNeverWritesThroughALink) {
    const fs::path png = out / "PNG";
    fs::create_directories(png);
    const std::string original = test::read_file(source);
    test::write_file(dir / "other.png", "someone's file");
    fs::create_symlink(source, png / "icon_16x16.png");
    fs::create_symlink(dir / "other.png", png / "icon_32x32.png");
    const Paths written = convert_image(source, options_in(out, {16, 32}, {Format::png}));
    EXPECT_EQ(written, (Paths{png / "icon_16x16_2.png", png / "icon_32x32.png"}));
    EXPECT_EQ(test::read_file(source), original);
    EXPECT_EQ(test::read_file(dir / "other.png"), "someone's file");
    // `symlink_status` looks at the entry itself. Plain `status` would follow the link and report
    // a regular file in both cases, hiding whether the link was kept or replaced.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(png / "icon_16x16.png")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(png / "icon_32x32.png")));
    EXPECT_EQ(decode_image(png / "icon_32x32.png").width, 32);
    EXPECT_EQ(decode_image(png / "icon_16x16_2.png").width, 16);
}

TEST_F(ConvertTest, RefusesSourcesByTypeBeforeExistence) {
    test::write_file(dir / "logo.png.bak", test::read_file(source));
    test::write_file(dir / "README", test::read_file(source));
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"logo.png.bak", "Unsupported input type: .bak"},
        {"README", "Unsupported input type: "},
        {"ghost.txt", "Unsupported input type: .txt"},
        {"ghost.Txt", "Unsupported input type: .Txt"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT([&] { convert_image(dir / c.name, options_in(out, {16}, {Format::png})); },
                    ThrowsMessage<InvalidValue>(StrEq(c.message)))
            << c.name;
    }
    // With an accepted suffix the missing file itself is the failure, reported as a different
    // exception type whose message is just the path.
    EXPECT_THAT([&] { convert_image(dir / "ghost.png", options_in(out, {16}, {Format::png})); },
                ThrowsMessage<NotFound>(StrEq((dir / "ghost.png").string())));
    EXPECT_EQ(test::count_entries(out), 0);
    // The suffix test ignores letter case.
    fs::rename(source, dir / "photo.PNG");
    // Has to stay last in this test, since the rename above takes away the file that `source`
    // names.
    EXPECT_EQ(convert_image(dir / "photo.PNG", options_in(out, {16}, {Format::png})).size(), 1u);
}

TEST_F(ConvertTest, FailuresBeforeWritingLeaveNoFileOfTheImage) {
    test::write_file(dir / "empty.png", "");
    // 40 bytes hold the PNG signature (8) and the complete IHDR chunk (25), then break off inside
    // the next chunk. The size can thus still be read from the header, and the failure comes from
    // the data after it.
    test::write_file(dir / "cut.png", test::read_file(source).substr(0, 40));
    const struct {
        // This member hides the fixture's `source` only inside the struct; the initialisers below
        // still name the fixture's file. The last two cases pair that good file with a bad
        // background: one that is no hex colour, and one of the right length with a letter that is
        // no hex digit.
        fs::path source;
        std::string background;
    } cases[] = {
        {dir / "empty.png", "transparent"},
        {dir / "cut.png", "transparent"},
        {source, "red"},
        {source, "#00ff0g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + " " + c.background);
        ConversionOptions options =
            options_in(out, {16, 32}, {Format::png, Format::svg, Format::ico});
        options.background = c.background;
        EXPECT_THROW(convert_image(c.source, options, progress.sink()), Error);
        // Folders count as entries too, so this also requires that no format folder was created
        // before the failure. All cases share `out`, and a leftover from one would fail the next
        // ones as well.
        EXPECT_EQ(test::count_entries(out), 0);
    }
    EXPECT_TRUE(progress.messages.empty());
    // Without sizes the background is never read.
    ConversionOptions options = options_in(out, {}, {Format::png, Format::svg, Format::ico});
    options.background = "red";
    EXPECT_TRUE(convert_image(source, options).empty());
    EXPECT_EQ(test::count_entries(out), 0);
}

TEST_F(ConvertTest, BlockedFolderStopsAfterEarlierFormats) {
    // A plain file named PNG keeps the folder of that name from being created. The error appears
    // only when the PNG step begins, so the SVG files, which come first in the list, are already
    // written and stay.
    test::write_file(out / "PNG", "a file where the folder belongs");
    EXPECT_THAT(
        [&] {
            convert_image(source, options_in(out, {16, 32}, {Format::svg, Format::png}),
                          progress.sink());
        },
        ThrowsMessage<Error>(HasSubstr((out / "PNG").string())));
    EXPECT_EQ(progress.messages,
              (Messages{"SVG 16x16: icon_16x16.svg", "SVG 32x32: icon_32x32.svg"}));
    EXPECT_TRUE(fs::exists(out / "SVG" / "icon_16x16.svg"));
    EXPECT_TRUE(fs::exists(out / "SVG" / "icon_32x32.svg"));
}

TEST_F(ConvertTest, FactoryFailureEndsTheBatch) {
    // b.png and c.png are never created. The factory fails for the second source before that file
    // is looked at, so the error must be the factory's own and not NotFound.
    const Paths sources = {source, dir / "b.png", dir / "c.png"};
    int calls = 0;
    const auto factory = [&](const fs::path&, int index) {
        ++calls;
        if (index == 2) {
            throw InvalidValue("no options for you");
        }
        return options_in(out, {16}, {Format::png});
    };
    EXPECT_THAT([&] { convert_batch(sources, factory, progress.sink()); },
                ThrowsMessage<InvalidValue>(StrEq("no options for you")));
    EXPECT_EQ(calls, 2);
    // There is no "Processing b.png..." line: a source's options are requested before it is
    // announced, so a factory failure leaves the messages at the end of the previous source.
    EXPECT_EQ(progress.messages, (Messages{"Processing red.png...", "PNG 16x16: icon_16x16.png"}));
    EXPECT_TRUE(fs::exists(out / "PNG" / "icon_16x16.png"));
}

TEST_F(ConvertTest, SourceFailureReportsItsProcessingLineFirst) {
    // The missing file stands between two good ones. Its own line is the last message, which shows
    // that the failure ends the batch and that the third source is not begun.
    const Paths sources = {source, dir / "missing.png", source};
    EXPECT_THROW(
        convert_batch(
            sources, [&](const fs::path&, int) { return options_in(out, {16}, {Format::png}); },
            progress.sink()),
        NotFound);
    EXPECT_EQ(progress.messages, (Messages{"Processing red.png...", "PNG 16x16: icon_16x16.png",
                                           "Processing missing.png..."}));
}

// A bad background is refused at the source it was given for, after its "Processing" line and
// before any file of it exists; the files of the sources before it stay, whether the batch looks
// ahead (and so reads the second source's options while it writes the first's files) or not.
TEST_F(ConvertTest, BadBackgroundOfALaterSourceEndsTheBatchBeforeItsFiles) {
    test::save(solid_image(8, 8, {0, 0, 255, 255}), dir / "blue.png");
    for (const BatchLookahead lookahead : {BatchLookahead::none, BatchLookahead::next_source}) {
        SCOPED_TRACE(lookahead == BatchLookahead::none ? "plain" : "ahead");
        // Each mode writes into its own folder, so files left by the first run cannot satisfy the
        // file check of the second.
        const fs::path folder = dir / (lookahead == BatchLookahead::none ? "plain" : "ahead");
        Recorder recorder;
        const OptionsFactory factory = [&](const fs::path&, int index) {
            ConversionOptions options =
                options_in(folder, {16, 32}, {Format::png, Format::ico, Format::svg});
            options.base_name = index == 1 ? "first" : "second";
            // The first source's colour is valid, with an alpha part, so it is written in full.
            // Only the second source's "red" is refused, which ties the failure to the source it
            // belongs to.
            options.background = index == 1 ? "#00ff0080" : "red";
            return options;
        };
        EXPECT_THAT(
            [&] {
                convert_batch({source, dir / "blue.png"}, factory, recorder.sink(), lookahead);
            },
            ThrowsMessage<InvalidValue>(
                StrEq("Background must be 'transparent', #RRGGBB, or #RRGGBBAA.")));
        EXPECT_EQ(recorder.messages,
                  (Messages{"Processing red.png...", "PNG 16x16: first_16x16.png",
                            "PNG 32x32: first_32x32.png", "ICO bundle: first.ico (16, 32px)",
                            "SVG 16x16: first_16x16.svg", "SVG 32x32: first_32x32.svg",
                            "Processing blue.png..."}));
        EXPECT_EQ(
            files_under(folder),
            (std::vector<std::string>{"ICO/first.ico", "PNG/first_16x16.png", "PNG/first_32x32.png",
                                      "SVG/first_16x16.svg", "SVG/first_32x32.svg"}));
    }
}

// What a batch did, as far as its caller and the disk can tell.
struct BatchOutcome {
    Messages messages;
    // Kept relative to the output folder, because the two runs being compared write to different
    // folders and absolute paths would never match.
    std::vector<std::string> returned;
    std::vector<std::string> files;
    // Runs parallel to `files`: entry i holds the bytes of file i.
    std::vector<std::string> contents;
    // Stays empty when the batch succeeds, so comparing it also compares whether the two runs
    // failed at all.
    std::string error;
};

// Looking ahead prepares the next source early, with the options of the one before it, but files,
// messages, numbering and failures stay exactly as without it, also where a source's own options
// ask for other renderings; and each source's options are asked for only at its turn.
TEST_F(ConvertTest, LookingAheadChangesNothing) {
    test::save(solid_image(8, 8, {0, 0, 255, 255}), dir / "blue.png");
    test::write_file(dir / "cut.png", test::read_file(source).substr(0, 40));
    const struct {
        const char* name;
        Paths sources;
        // Indexes start at 1, so 0 means that the factory never fails; `changed_index` uses 0 in
        // the same way.
        int failing_factory_index;
        // What one source's options change from the others'.
        int changed_index;
        // May be empty, and is called only for the source at `changed_index`. A case that sets
        // that index must supply a function, as calling an empty `std::function` throws.
        std::function<void(ConversionOptions&)> change;
    } cases[] = {
        {"all good", {source, dir / "blue.png", source, dir / "blue.png"}, 0, 0, {}},
        {"missing source", {source, dir / "missing.png", source}, 0, 0, {}},
        {"corrupt source", {source, dir / "blue.png", dir / "cut.png", source}, 0, 0, {}},
        {"factory fails", {source, dir / "blue.png", source}, 2, 0, {}},
        {"first source fails", {dir / "cut.png", source}, 0, 0, {}},
        {"second has other sizes",
         {source, source, source},
         0,
         2,
         [](ConversionOptions& o) { o.sizes = {12}; }},
        {"second has another fit",
         {source, source, source},
         0,
         2,
         [](ConversionOptions& o) { o.fit = FitMode::cover; }},
        {"second has a background",
         {source, source, source},
         0,
         2,
         [](ConversionOptions& o) { o.background = "#00ff00"; }},
        {"first wants no PNG bytes",
         {source, source, source},
         0,
         1,
         [](ConversionOptions& o) { o.formats = {Format::ico}; }},
        {"second has other sizes and is corrupt",
         {source, dir / "cut.png", source},
         0,
         2,
         [](ConversionOptions& o) { o.sizes = {12}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BatchOutcome> outcomes;
        for (const BatchLookahead lookahead : {BatchLookahead::none, BatchLookahead::next_source}) {
            const fs::path folder = dir / (lookahead == BatchLookahead::none ? "plain" : "ahead");
            // The folder is shared by all cases of one mode and nothing is overwritten, so files
            // left by the previous case would shift the numbers of this one.
            fs::remove_all(folder);
            BatchOutcome outcome;
            const ProgressSink sink = [&](const std::string& message) {
                outcome.messages.push_back(message);
            };
            const OptionsFactory factory = [&](const fs::path&, int index) {
                const auto begun = std::count_if(
                    outcome.messages.begin(), outcome.messages.end(),
                    [](const std::string& message) { return message.rfind("Processing", 0) == 0; });
                // Counts the sources announced so far. When the options of source 2 are requested,
                // exactly one "Processing" line may have been sent; asking two sources ahead would
                // find fewer than index - 1.
                EXPECT_EQ(begun, index - 1) << "asked for source " << index << " out of turn";
                if (index == c.failing_factory_index) {
                    throw InvalidValue("no options for you");
                }
                // Without overwriting, every source's files take the next free numbers.
                ConversionOptions options =
                    options_in(folder, {16, 8}, {Format::png, Format::ico, Format::svg});
                options.overwrite = false;
                if (index == c.changed_index) {
                    c.change(options);
                }
                return options;
            };
            try {
                // If the batch throws, its list of paths is lost and `returned` stays empty. What
                // was written up to then is still compared, because the files are read from the
                // disk afterwards.
                for (const fs::path& path : convert_batch(c.sources, factory, sink, lookahead)) {
                    outcome.returned.push_back(fs::relative(path, folder).string());
                }
            } catch (const Error& error) {
                outcome.error = error.what();
            }
            outcome.files = files_under(folder);
            for (const std::string& file : outcome.files) {
                outcome.contents.push_back(test::read_file(folder / file));
            }
            outcomes.push_back(outcome);
        }
        // Entry 0 is the run without looking ahead and serves as the reference; entry 1 is the run
        // with it.
        EXPECT_EQ(outcomes[1].messages, outcomes[0].messages);
        EXPECT_EQ(outcomes[1].returned, outcomes[0].returned);
        EXPECT_EQ(outcomes[1].files, outcomes[0].files);
        // Compared with == inside EXPECT_TRUE, so a mismatch does not print whole binary files
        // into the test log.
        EXPECT_TRUE(outcomes[1].contents == outcomes[0].contents) << "files differ";
        EXPECT_EQ(outcomes[1].error, outcomes[0].error);
        // Two runs that both did nothing would pass every comparison above, so the reference must
        // have reported something.
        EXPECT_FALSE(outcomes[0].messages.empty());
    }
}

// A run never replaces one of its own sources, nor a file that an earlier source of the same run
// wrote: such a file takes the next numbered name, so the count equals the files on disk, and
// the batch gives the same result whether it looks ahead or not.
TEST_F(ConvertTest, RunNeverReplacesItsSourcesOrItsOwnFiles) {
    const fs::path blue = dir / "blue.png";
    // The path the first source's PNG will get. One case also lists it as the second source, so
    // that source does not exist when the batch starts and comes into being during the run.
    const fs::path written_by_first = out / "PNG" / "icon_16x16.png";
    // Present in every case: the source of one of them.
    const fs::path flat_source = out / "flat" / "icon_16x16.png";
    const struct {
        const char* name;
        Paths sources;
        // False writes straight into the "flat" folder, where the output name icon_16x16.png meets
        // the source of the same name.
        bool organize;
        std::vector<Format> formats;
        std::vector<std::string> files;
        // Paths returned by the batch, which can exceed the new files: a format listed twice
        // returns its path twice for one file.
        std::size_t returned;
    } cases[] = {
        // A later source that the first one writes is read after it is written.
        {"source written by an earlier source",
         {source, written_by_first},
         true,
         {Format::png},
         {"PNG/icon_16x16.png", "PNG/icon_16x16_2.png", "flat/icon_16x16.png"},
         2},
        {"fixed name for two sources",
         {source, blue},
         true,
         {Format::png, Format::ico},
         {"ICO/icon.ico", "ICO/icon_2.ico", "PNG/icon_16x16.png", "PNG/icon_16x16_2.png",
          "flat/icon_16x16.png"},
         4},
        {"a source in the output folder",
         {flat_source},
         false,
         {Format::png},
         {"flat/icon_16x16.png", "flat/icon_16x16_2.png"},
         1},
        // One source asking for a format twice still replaces its own first file.
        {"format listed twice",
         {source},
         true,
         {Format::png, Format::png},
         {"PNG/icon_16x16.png", "flat/icon_16x16.png"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const BatchLookahead lookahead : {BatchLookahead::none, BatchLookahead::next_source}) {
            // Both modes must start from the same disk state, so the sources are made anew each
            // time. The one in "flat" lies under `out` and is deleted along with it.
            fs::remove_all(out);
            fs::create_directories(out / "flat");
            test::save(solid_image(8, 8, {0, 0, 255, 255}), blue);
            test::save(solid_image(8, 8, {0, 255, 0, 255}), flat_source);
            const std::string flat_source_bytes = test::read_file(flat_source);
            const fs::path folder = c.organize ? out : out / "flat";
            const OptionsFactory factory = [&](const fs::path&, int) {
                ConversionOptions options = options_in(folder, {16}, c.formats);
                options.organize_by_format = c.organize;
                return options;
            };
            const Paths written = convert_batch(c.sources, factory, {}, lookahead);
            EXPECT_EQ(files_under(out), c.files);
            EXPECT_EQ(written.size(), c.returned);
            // Checked in every case, not only where this file is a source: no run may touch it,
            // whichever folder it writes to.
            EXPECT_EQ(test::read_file(flat_source), flat_source_bytes) << "a source was replaced";
            if (c.sources.back() == written_by_first) {
                // The second kit is made from the first one's file: red, like the first source.
                EXPECT_EQ(pixel_at(decode_image(out / "PNG" / "icon_16x16_2.png"), 8, 8), RED);
            }
        }
    }
}

// Overwriting still replaces the files of an earlier run in place.
TEST_F(ConvertTest, OverwritingReplacesFilesOfAnEarlierRun) {
    const OptionsFactory factory = [&](const fs::path&, int) {
        return options_in(out, {16}, {Format::png});
    };
    // Two separate calls stand for two runs. The record of files already written must not outlast
    // a call, or the second would write icon_16x16_2.png.
    convert_batch({source}, factory);
    const Paths again = convert_batch({source}, factory);
    EXPECT_EQ(again, (Paths{out / "PNG" / "icon_16x16.png"}));
    EXPECT_EQ(files_under(out), (std::vector<std::string>{"PNG/icon_16x16.png"}));
}

// A stop requested at different points of a batch ends it with Cancelled at the next check,
// leaving only the files written before that point, all of them complete.
TEST_F(ConvertTest, StopEndsTheBatchAtTheNextCheck) {
    test::save(solid_image(8, 8, {0, 0, 255, 255}), dir / "blue.png");
    const struct {
        const char* name;
        const char* stop_at_message;  // stops when the sink is sent this
        // Sources count from 1, so 0 means that no factory call requests the stop.
        int stop_at_factory_call;     // or when the factory is asked for this source
        std::vector<std::string> files;
    } cases[] = {
        {"first processing line", "Processing red.png...", 0, {}},
        {"between formats",
         "PNG 32x32: icon_32x32.png",
         0,
         {"PNG/icon_16x16.png", "PNG/icon_32x32.png"}},
        {"while the second source is prepared",
         "",
         2,
         {"PNG/icon_16x16.png", "PNG/icon_32x32.png", "SVG/icon_16x16.svg", "SVG/icon_32x32.svg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const BatchLookahead lookahead : {BatchLookahead::none, BatchLookahead::next_source}) {
            fs::remove_all(out);
            // Made anew for each run, because a stop once requested cannot be taken back and would
            // end the next run at its start.
            std::stop_source stop;
            const auto factory = [&](const fs::path&, int index) {
                if (index == c.stop_at_factory_call) {
                    stop.request_stop();
                }
                return options_in(out, {16, 32}, {Format::png, Format::svg});
            };
            const ProgressSink sink = [&](const std::string& message) {
                if (message == c.stop_at_message) {
                    stop.request_stop();
                }
            };
            EXPECT_THROW(convert_batch({source, dir / "blue.png"}, factory, sink, lookahead,
                                       stop.get_token()),
                         Cancelled);
            // When looking ahead, the second source's options can be read while the first source's
            // files are still being written. A stop from that factory call then leaves a number of
            // files that depends on timing, so only Cancelled is required there.
            if (lookahead == BatchLookahead::none || c.stop_at_factory_call == 0) {
                EXPECT_EQ(files_under(out), c.files);
            }
        }
    }
}

TEST(ConvertBatch, EmptyBatchDoesNothing) {
    int calls = 0;
    Recorder recorder;
    // With no sources the factory must not be asked even once and no message is sent. Needs no
    // fixture, since nothing is read or written.
    const Paths written = convert_batch(
        {},
        [&](const fs::path&, int) {
            ++calls;
            return ConversionOptions{};
        },
        recorder.sink());
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace
}  // namespace brimvane
