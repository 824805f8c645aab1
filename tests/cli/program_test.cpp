// Black-box tests of the built program: each run gets a scratch working directory and a scratch
// HOME, and the tests look only at the exit status, the two output streams and the files made.

#include <gtest/gtest.h>
#include <vips/vips8>

#include <filesystem>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "icns_checks.hpp"
#include "image_fixtures.hpp"
#include "program_runner.hpp"
#include "svg_fixtures.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;
using test::Args;
using test::Outcome;

// Writes a width x height opaque red PNG.
void write_red_png(const fs::path& path, int width = 20, int height = 20) {
    test::save(test::solid_image(width, height, {255, 0, 0, 255}), path);
}

// Gives one number per band, so a PNG with an alpha channel gives four (RGBA) and callers can
// compare with a four-item vector. A file that is missing or cannot be read makes libvips throw,
// which fails the test.
std::vector<double> pixel_at_origin(const fs::path& png) {
    return vips::VImage::new_from_file(png.c_str()).getpoint(0, 0);
}

// GoogleTest builds a new fixture for each test, so no test sees another's files or presets. Runs
// within one test do share them: what an earlier run wrote, the preset file included, is there for
// the next.
class CliProgram : public testing::Test {
  protected:
    Outcome run(const Args& args) const { return test::run_program(scratch_, args); }

    // Must stay in step with PresetStore::default_path(), which builds the same path below the
    // home folder.
    fs::path preset_file() const {
        return home_ / ".config" / "hollowstar-brimvane" / "presets.json";
    }

    // Has to be declared before the three paths below: members are initialised in declaration
    // order, and those read from it. root_ is a reference, so it is valid only as long as this
    // object.
    test::Scratch scratch_;
    const fs::path& root_ = scratch_.root();
    const fs::path home_ = scratch_.home();
    const fs::path work_ = scratch_.work();
};

// The 20x20 source is smaller than each size of the preset and still gets them all. Three PNG
// files and one ICO make the four files of the summary.
TEST_F(CliProgram, ApplicationPackRunPrintsEveryFileAndTheSummary) {
    write_red_png(work_ / "logo.png");
    const Outcome outcome = run({"logo.png", "-p", "Application Pack"});
    const fs::path output = work_ / "Brimvane Output";
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // The whole output is compared, so the order counts too: PNG lines by rising size, then the
    // ICO, then the summary. Without -o the summary names the output folder by its full path.
    EXPECT_EQ(outcome.out,
              "Processing logo.png...\n"
              "PNG 32x32: icon_32x32.png\n"
              "PNG 48x48: icon_48x48.png\n"
              "PNG 64x64: icon_64x64.png\n"
              "ICO bundle: icon.ico (32, 48, 64px)\n"
              "Generated 4 file(s) in " +
                  output.string() + "\n");
    for (const char* name :
         {"PNG/icon_32x32.png", "PNG/icon_48x48.png", "PNG/icon_64x64.png", "ICO/icon.ico"}) {
        EXPECT_TRUE(fs::is_regular_file(output / name)) << name;
    }
    EXPECT_FALSE(fs::exists(output / "SVG"));
    // The run only looks a preset up, yet the file appears: PresetStore::load() saves the built-in
    // presets when it finds no file.
    EXPECT_TRUE(fs::is_regular_file(preset_file()));
}

// Help has to be answered before the preset store is opened, because the store's constructor
// creates its folder and file under .config.
TEST_F(CliProgram, HelpPrintsAndTouchesNothing) {
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.status, 0);
    // rfind with start position 0 can match only at the beginning, so this asks whether the output
    // starts with the usage line.
    EXPECT_EQ(outcome.out.rfind("usage: brimvane ", 0), 0U) << outcome.out;
    EXPECT_NE(outcome.out.find("Generate PNG, ICO, and SVG icon kits from source images."),
              std::string::npos);
    EXPECT_EQ(outcome.err, "");
    EXPECT_FALSE(fs::exists(home_ / ".config"));
    EXPECT_TRUE(fs::is_empty(work_));
}

// No source image is made here, so the arguments alone must be enough for the refusal. "Cover"
// shows that choices are matched with their letter case, and "--n" that a shortened option is
// refused when several names begin with it.
TEST_F(CliProgram, UsageErrorsExitTwoBeforeTouchingTheDisk) {
    const struct {
        Args args;
        std::string problem;
    } cases[] = {
        {{"--flat"}, "the following arguments are required: inputs"},
        {{"logo.png", "--fit", "Cover"},
         "argument --fit: invalid choice: 'Cover' (choose from 'contain', 'cover', 'stretch')"},
        {{"logo.png", "--n", "x"},
         "ambiguous option: --n could match --name, --naming, --no-overwrite"},
        // Typed text with line breaks still gives one line: they show as escapes.
        {{"logo.png", "--fit", "a\nb\rc\x1b[2J"},
         "argument --fit: invalid choice: 'a\\nb\\rc\\x1b[2J' (choose from 'contain', 'cover', "
         "'stretch')"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, 2) << c.problem;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("usage: brimvane ", 0), 0U) << outcome.err;
        // The leading line break in the expected text proves that the error stands on a line of
        // its own, after the usage text.
        const std::string last_line = "\nbrimvane: error: " + c.problem + "\n";
        // Stops the test when the output is too short: the subtraction below would wrap around and
        // substr would throw instead of reporting a plain mismatch.
        ASSERT_GE(outcome.err.size(), last_line.size());
        EXPECT_EQ(outcome.err.substr(outcome.err.size() - last_line.size()), last_line);
    }
    EXPECT_FALSE(fs::exists(home_ / ".config"));
    EXPECT_TRUE(fs::is_empty(work_));
}

// The out column shows how far each run got. Preset, size and format problems end it before any
// "Processing" line, while a bad background, suffix or missing file shows up only once the image's
// turn has come. notes.txt is never created, so its message also shows that the suffix is judged
// before the file is looked for.
TEST_F(CliProgram, FailuresReportOneLineAndExitOne) {
    write_red_png(work_ / "logo.png");
    const std::string background_message =
        "Background must be 'transparent', #RRGGBB, or #RRGGBBAA.\n";
    const struct {
        Args args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"logo.png", "-p", "web pack"}, "", "Unknown preset: web pack\n"},
        {{"logo.png", "-p", "Web\r\nPack"}, "", "Unknown preset: Web\\r\\nPack\n"},
        {{"logo.png", "-p", "Nope", "--sizes", "16", "--formats", "png"},
         "",
         "Unknown preset: Nope\n"},
        {{"logo.png", "--sizes", " "}, "", "Enter at least one positive icon size.\n"},
        {{"logo.png", "--formats", "jpg,bmp,jpg"}, "", "Unsupported format(s): bmp, jpg\n"},
        {{"logo.png", "--background", "red"}, "Processing logo.png...\n", background_message},
        {{"notes.txt"}, "Processing notes.txt...\n", "Unsupported input type: .txt\n"},
        // Messages keep their blanks.
        {{"logo.png", "--formats", "png,"}, "", "Unsupported format(s): \n"},
        {{"README"}, "Processing README...\n", "Unsupported input type: \n"},
        {{" ghost.png"}, "Processing  ghost.png...\n", " ghost.png\n"},
        // Format items are lower-cased as Unicode text.
        {{"logo.png", "--formats", "PNG,\u00c9"}, "", "Unsupported format(s): \u00e9\n"},
        {{"logo.png", "ghost.png", "--sizes", "16", "--formats", "png", "--flat", "-o", "out"},
         "Processing logo.png...\nPNG 16x16: icon_16x16.png\nProcessing ghost.png...\n",
         "ghost.png\n"},
    };
    // All cases share one folder. Only the last one writes a file, which is what the checks after
    // the loop rely on.
    for (const auto& c : cases) {
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, 1) << c.err;
        EXPECT_EQ(outcome.out, c.out) << c.err;
        EXPECT_EQ(outcome.err, c.err);
    }
    // The first image's file stays although the batch failed on the second.
    EXPECT_TRUE(fs::is_regular_file(work_ / "out" / "icon_16x16.png"));
    // The cases without -o would have used this folder, so its absence shows that a run failing on
    // its first image does not leave an empty output folder behind.
    EXPECT_FALSE(fs::exists(work_ / "Brimvane Output"));
}

// Names, paths and typed values reach the terminal with their control characters and bytes that
// are not UTF-8 as visible escapes: none can move the cursor, retitle the terminal or forge a
// progress or summary line. Valid non-ASCII text shows as it is.
TEST_F(CliProgram, OutsideTextIsShownWithEscapesOnItsOwnLine) {
    // Holds a sequence that sets the window title, one that clears the screen, and a line break
    // followed by a made-up summary line. Printed raw, it would add a believable line to the
    // output.
    const std::string hostile = "a\x1b]0;owned\x07\x1b[2J\nGenerated 7 file(s) in elsewhere\n";
    // A raw string: its backslashes are the characters the program is expected to print.
    const std::string hostile_shown =
        R"(a\x1b]0;owned\x07\x1b[2J\nGenerated 7 file(s) in elsewhere\n)";
    for (const std::string& name : {hostile + ".png", std::string("bad\xff\xc2\x9b.png"),
                                    std::string("caf\u00e9 \u2603.png")}) {
        write_red_png(work_ / name);
    }
    test::write_file(work_ / "blocked\r\nfolder", "a file where the output folder belongs");
    const Args small = {"--sizes", "16", "--formats", "png", "--flat"};
    // In the background case, eight characters follow the "#" (the escape character, "[", "3",
    // "1", "m", "r", "e", "d"), which is the length of #RRGGBBAA. The value therefore gets as far
    // as the check of its first pair, and the message quotes that pair.
    const struct {
        Args args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{hostile + ".png", "-o", "out"},
         0,
         "Processing " + hostile_shown +
             ".png...\nPNG 16x16: icon_16x16.png\n"
             "Generated 1 file(s) in out\n",
         ""},
        {{"bad\xff\xc2\x9b.png", "-o", "out"},
         0,
         "Processing bad\\xff\\u009b.png...\nPNG 16x16: icon_16x16.png\n"
         "Generated 1 file(s) in out\n",
         ""},
        {{"caf\u00e9 \u2603.png", "-o", "out\t\u00fc"},
         0,
         "Processing caf\u00e9 \u2603.png...\nPNG 16x16: icon_16x16.png\n"
         "Generated 1 file(s) in out\\t\u00fc\n",
         ""},
        {{"caf\u00e9 \u2603.png", "-p", hostile}, 1, "", "Unknown preset: " + hostile_shown + "\n"},
        {{"caf\u00e9 \u2603.png", "--background", "#\x1b[31mred"},
         1,
         "Processing caf\u00e9 \u2603.png...\n",
         "Invalid background '#\\x1b[31mred': '\\x1b[' is not a hexadecimal number from 00 to "
         "ff.\n"},
        {{"ghost\x7f\n.png"}, 1, "Processing ghost\\x7f\\n.png...\n", "ghost\\x7f\\n.png\n"},
    };
    for (const auto& c : cases) {
        Args args = c.args;
        args.insert(args.end(), small.begin(), small.end());
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.status, c.status) << c.err;
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
    }
    // A path in a system error: the folder that cannot be made.
    const Outcome blocked = run(
        {"caf\u00e9 \u2603.png", "--sizes", "16", "--formats", "png", "-o", "blocked\r\nfolder"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("blocked\\r\\nfolder"), std::string::npos) << blocked.err;
    // The first line break is also the last character, so the message is exactly one line. The
    // check above already fails on empty output, for which this comparison would hold.
    EXPECT_EQ(blocked.err.find('\n'), blocked.err.size() - 1) << blocked.err;
}

TEST_F(CliProgram, TypedListsAcceptUnicodeWhiteSpace) {
    write_red_png(work_ / "logo.png");
    const Outcome outcome = run({"logo.png", "--sizes", "16\u00a032", "--formats",
                                 "PNG\u00a0, Ico\u2003", "--flat", "-o", "out"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(fs::is_regular_file(work_ / "out" / "icon_16x16.png"));
    EXPECT_TRUE(fs::is_regular_file(work_ / "out" / "icon_32x32.png"));
    EXPECT_TRUE(fs::is_regular_file(work_ / "out" / "icon.ico"));
}

// The second source is a file the first one writes: it is read once written, and its own file
// takes the next name instead of replacing the one it was made from.
TEST_F(CliProgram, SourceWrittenByAnEarlierSourceIsReadAfterIt) {
    write_red_png(work_ / "a.png");
    const Outcome outcome =
        run({"a.png", "Brimvane Output/PNG/icon_32x32.png", "--sizes", "32", "--formats", "png"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The second source is typed with its folders, but its progress line shows the file name
    // alone.
    EXPECT_EQ(outcome.out,
              "Processing a.png...\nPNG 32x32: icon_32x32.png\n"
              "Processing icon_32x32.png...\nPNG 32x32: icon_32x32_2.png\n"
              "Generated 2 file(s) in " +
                  (work_ / "Brimvane Output").string() + "\n");
    // Scaling a picture of one colour leaves the colour as it is, so an exact comparison works
    // even after two renderings.
    EXPECT_EQ(pixel_at_origin(work_ / "Brimvane Output" / "PNG" / "icon_32x32_2.png"),
              (std::vector<double>{255, 0, 0, 255}));
}

TEST_F(CliProgram, PresetStoreThatCannotOpenEndsTheRun) {
    write_red_png(work_ / "logo.png");
    // fs::remove deletes a folder only while it is empty, so this has to happen before any run,
    // which would leave .config inside.
    fs::remove(home_);
    test::write_file(home_, "a file where the home folder belongs");
    const Outcome outcome = run({"logo.png", "-p", "Application Pack"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    // Needed before the next check: on empty text find gives npos and size() - 1 wraps around to
    // the same value, so the one-line check would pass.
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_FALSE(fs::exists(work_ / "Brimvane Output"));
}

// Both options are wrong, and only the first problem may be reported. The wording of the size
// message is left open; the test asks for one line that does not mention formats.
TEST_F(CliProgram, SizesAreResolvedBeforeFormatsAreChecked) {
    write_red_png(work_ / "logo.png");
    const Outcome outcome = run({"logo.png", "--sizes", "abc", "--formats", "bmp"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_EQ(outcome.err.find("Unsupported format"), std::string::npos) << outcome.err;
}

// An empty list is valid in a preset, unlike a blank --sizes, which is refused. No size means no
// PNG, ICO or SVG; the run still succeeds, and its summary names a folder that was never created.
TEST_F(CliProgram, EmptyPresetSizeListWritesNothing) {
    write_red_png(work_ / "logo.png");
    // The program has not run yet, so the folder for its preset file must be made here. Because
    // the file exists, load() reads it and adds "Empty" to the built-in presets.
    fs::create_directories(preset_file().parent_path());
    test::write_file(
        preset_file(),
        R"({"Empty": {"description": "x", "formats": ["png", "ico", "svg"], "sizes": []}})");
    const Outcome outcome = run({"logo.png", "-p", "Empty"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "Processing logo.png...\nGenerated 0 file(s) in " +
                               (work_ / "Brimvane Output").string() + "\n");
    EXPECT_FALSE(fs::exists(work_ / "Brimvane Output"));
}

// The number follows the input's place in the list, starting at 001. It also keeps the three files
// apart, as they share one name, size and folder. The blank in "My App" becomes an underscore.
TEST_F(CliProgram, SequenceNamingNumbersEachInput) {
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        write_red_png(work_ / name);
    }
    const Outcome outcome =
        run({"a.png", "b.png", "c.png", "--naming", "sequence", "--name", "My App", "--sizes", "16",
             "--formats", "png", "--flat", "-o", "out"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "Processing a.png...\nPNG 16x16: My_App_001_16x16.png\n"
              "Processing b.png...\nPNG 16x16: My_App_002_16x16.png\n"
              "Processing c.png...\nPNG 16x16: My_App_003_16x16.png\n"
              "Generated 3 file(s) in out\n");
    for (const char* name :
         {"My_App_001_16x16.png", "My_App_002_16x16.png", "My_App_003_16x16.png"}) {
        EXPECT_TRUE(fs::is_regular_file(work_ / "out" / name)) << name;
    }
}

TEST_F(CliProgram, OutputFolderIsUsedAsTyped) {
    write_red_png(work_ / "logo.png");
    const std::string elsewhere = (root_ / "else where").string();
    // output is what is typed, shown is what the summary must print, and folder is where the file
    // must really be. An empty text means the working directory and is shown as ".".
    const struct {
        std::string output;
        std::string shown;
        fs::path folder;
    } cases[] = {
        {"~/kit", "~/kit", work_ / "~" / "kit"},  // no tilde expansion
        {"", ".", work_},
        {elsewhere, elsewhere, root_ / "else where"},
    };
    for (const auto& c : cases) {
        const Outcome outcome =
            run({"logo.png", "-o", c.output, "--flat", "--sizes", "16", "--formats", "png"});
        EXPECT_EQ(outcome.status, 0) << c.output << ": " << outcome.err;
        EXPECT_EQ(outcome.out,
                  "Processing logo.png...\nPNG 16x16: icon_16x16.png\n"
                  "Generated 1 file(s) in " +
                      c.shown + "\n");
        EXPECT_TRUE(fs::is_regular_file(c.folder / "icon_16x16.png")) << c.output;
    }
    // The first case made a folder literally called "~" in the working directory; a file here
    // would mean that the tilde had been taken for HOME.
    EXPECT_FALSE(fs::exists(home_ / "kit"));
}

// "png,PNG" is two png items after lower-casing, and neither is dropped, so size 16 is written
// twice. The second write finds icon_16x16.png taken and gets the suffix _2.
TEST_F(CliProgram, NoOverwriteKeepsBothWritesOfARepeatedFormat) {
    write_red_png(work_ / "logo.png");
    const Outcome outcome =
        run({"logo.png", "--no-overwrite", "--sizes", "16", "--formats", "png,PNG"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "Processing logo.png...\nPNG 16x16: icon_16x16.png\nPNG 16x16: icon_16x16_2.png\n"
              "Generated 2 file(s) in " +
                  (work_ / "Brimvane Output").string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(work_ / "Brimvane Output" / "PNG" / "icon_16x16_2.png"));
}

// A picture that is not square, with partial transparency and colours that change everywhere, so
// that a picture of another size or another type's data would not pass for the right one.
TEST_F(CliProgram, IcnsBesideTheIcoReadsBackAsThePngFilesWithBothReaders) {
    test::save(test::noise_image(40, 30, 29), work_ / "logo.png");
    // The first case expects nine types for six sizes because 32, 256 and 512 pixels are each
    // stored under two types, one of them the double-resolution form of a smaller icon. In the
    // others, 48 and 800 have no ICNS type: 48 is left out beside 16, and with no usable size
    // there is no ICNS file at all.
    const struct {
        Args extra;
        std::string line;  // empty: no ICNS file
        std::vector<std::string> types;
    } cases[] = {
        {{},
         "ICNS bundle: icon.icns (32, 64, 128, 256, 512, 1024px)",
         {"icp5", "ic11", "ic12", "ic07", "ic08", "ic13", "ic09", "ic14", "ic10"}},
        {{"--sizes", "48,16"}, "ICNS bundle: icon.icns (16px)", {"icp4"}},
        {{"--sizes", "48,800"}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this, the last case would find the ICNS folder of the case before it and fail.
        fs::remove_all(work_ / "Brimvane Output");
        Args args = {"logo.png", "--formats", "png,ico,icns"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome outcome = run(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const fs::path icns = work_ / "Brimvane Output" / "ICNS" / "icon.icns";
        if (c.line.empty()) {
            EXPECT_EQ(outcome.out.find("ICNS"), std::string::npos) << outcome.out;
            EXPECT_FALSE(fs::exists(icns.parent_path()));
            continue;
        }
        // The ICNS line comes last, after the ICO's.
        const std::string tail = c.line + "\nGenerated ";
        EXPECT_NE(outcome.out.find("ICO bundle: icon.ico ("), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find(tail), std::string::npos) << outcome.out;
        // Proves the order only together with the two checks above: a missing ICNS line gives
        // npos, which is greater than any position.
        EXPECT_GT(outcome.out.find(tail), outcome.out.find("ICO bundle: "));
        // The expected pictures are the PNG files of the same run, which is why png is among the
        // formats of each case.
        test::expect_icns_of_pngs(icns, work_ / "Brimvane Output" / "PNG", "icon", c.types);
    }
}

// Fitting 200x100 into 16x16 gives a 16x8 picture with four empty rows above and below, so the
// corner shows the background. With cover the picture fills the square and the corner is red. The
// label also names the output folder, which keeps the cases apart.
TEST_F(CliProgram, FitAndBackgroundReachTheRendering) {
    write_red_png(work_ / "wide.png", 200, 100);
    const struct {
        const char* label;
        Args extra;
        std::vector<double> corner;  // top-left pixel of the 16x16 rendering, RGBA
    } cases[] = {
        {"contain", {}, {0, 0, 0, 0}},
        {"contain-green", {"--background", "#00ff00"}, {0, 255, 0, 255}},
        {"cover", {"--fit", "cover"}, {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        Args args = {"wide.png", "--sizes", "16", "--formats", "png", "--flat", "-o", c.label};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome outcome = run(args);
        ASSERT_EQ(outcome.status, 0) << c.label << ": " << outcome.err;
        const std::vector<double> corner = pixel_at_origin(work_ / c.label / "icon_16x16.png");
        // A rendering without an alpha band gives -1, which equals none of the expected values,
        // instead of reading past the end.
        EXPECT_EQ(corner.size() == 4 ? corner[3] : -1, c.corner[3]) << c.label;
        // Where the corner is fully transparent its colour cannot be seen, so only the alpha is
        // compared.
        if (c.corner[3] > 0) {
            EXPECT_EQ(corner, c.corner) << c.label;
        }
    }
}

// SVG and SVGZ sources are taken by their suffixes in any letter case and make the whole kit;
// a suffix that only starts like them is refused as before.
TEST_F(CliProgram, VectorSourcesMakeTheKit) {
    test::write_file(work_ / "Logo.SVG", test::svg_logo());
    test::write_file(work_ / "mark.svgz", test::gzipped(test::svg_logo()));
    // Naming by source gives each input its own file names (Logo, mark), so the second kit does
    // not collide with the first.
    const Outcome outcome = run({"Logo.SVG", "mark.svgz", "-p", "Web Pack", "--naming", "source"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_NE(outcome.out.find("ICO bundle: Logo.ico (32, 48, 64, 128, 256px)\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("SVG 512x512: mark_512x512.svg\n"), std::string::npos)
        << outcome.out;
    // Both inputs hold the same drawing and use the same preset, so each accounts for 13 of the 26
    // files.
    EXPECT_NE(outcome.out.find("Generated 26 file(s) in "), std::string::npos) << outcome.out;

    // The content is the same valid SVG as before, so the refusal can only come from the suffix.
    test::write_file(work_ / "logo.svgx", test::svg_logo());
    const Outcome refused = run({"logo.svgx"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Unsupported input type: .svgx\n");
}

}  // namespace
}  // namespace brimvane
