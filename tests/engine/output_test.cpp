// Output placement: folders, numbered names, and writes that never replace a file by accident.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brimvane/errors.hpp"
#include "engine/output/placement.hpp"
#include "engine/output/run_ledger.hpp"
#include "file_io.hpp"
#include "run_options.hpp"
#include "temp_dir.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;
using detail::output_path;

// Options that place files in `folder`, the two file switches as given.
ConversionOptions placement_options(const fs::path& folder, bool overwrite, bool organize = true) {
    // Leaving out the last argument gives a folder per format, such as folder/PNG; passing false
    // places files directly in `folder`.
    ConversionOptions options = test::options_in(folder);
    options.overwrite = overwrite;
    options.organize_by_format = organize;
    return options;
}

TEST(OutputPath, PutsEachFormatInItsFolderOrFlat) {
    test::TempDir dir;
    // Neither "out" nor "deep" exists yet, so the first call has to create the missing parents as
    // well as the PNG folder.
    const fs::path out = dir / "out" / "deep";
    EXPECT_EQ(output_path(placement_options(out, true), Format::png, "icon_16x16.png"),
              out / "PNG" / "icon_16x16.png");
    EXPECT_TRUE(fs::is_directory(out / "PNG"));
    EXPECT_FALSE(fs::exists(out / "PNG" / "icon_16x16.png")) << "placing writes nothing";
    EXPECT_EQ(output_path(placement_options(out, true), Format::ico, "icon.ico"),
              out / "ICO" / "icon.ico");
    EXPECT_EQ(output_path(placement_options(out, true, false), Format::svg, "icon_16x16.svg"),
              out / "icon_16x16.svg");
    EXPECT_FALSE(fs::exists(out / "SVG"));
}

// With overwriting on, a taken name is returned unchanged. With it off, numbers are tried from 2
// upwards until one is free: the plain name and _2 are taken here, so the answer is _3.
TEST(OutputPath, NumbersAroundTakenNamesOnlyWithoutOverwrite) {
    test::TempDir dir;
    const fs::path png = dir / "PNG";
    fs::create_directories(png);
    test::write_file(png / "icon_32x32.png", "first");
    test::write_file(png / "icon_32x32_2.png", "second");
    EXPECT_EQ(output_path(placement_options(dir.path(), true), Format::png, "icon_32x32.png"),
              png / "icon_32x32.png");
    EXPECT_EQ(output_path(placement_options(dir.path(), false), Format::png, "icon_32x32.png"),
              png / "icon_32x32_3.png");
    // A gap is filled, and the counter starts at 2 on every call.
    fs::remove(png / "icon_32x32_2.png");
    EXPECT_EQ(output_path(placement_options(dir.path(), false), Format::png, "icon_32x32.png"),
              png / "icon_32x32_2.png");

    // The suffix is what follows the last dot; names without one get the number at the end.
    const fs::path flat = dir / "flat";
    fs::create_directories(flat);
    // A dot that begins or ends the name starts no suffix, which is why ".hidden" and "name." get
    // their number at the very end.
    const struct {
        std::string taken;
        std::string next;
    } cases[] = {
        {"icon.ico", "icon_2.ico"}, {"logo.dark_16x16.svg", "logo.dark_16x16_2.svg"},
        {"README", "README_2"},     {".hidden", ".hidden_2"},
        {"name.", "name._2"},
    };
    for (const auto& c : cases) {
        test::write_file(flat / c.taken, "x");
        // The same format serves every name, "icon.ico" included: in a flat folder it selects no
        // subfolder, and the suffix comes from the name itself.
        EXPECT_EQ(output_path(placement_options(flat, false, false), Format::png, c.taken),
                  flat / c.next);
    }
    // A dangling symbolic link occupies its name too.
    fs::create_symlink(dir / "nowhere", flat / "link.png");
    // fs::exists follows links and would report this name as free, so the check has to look at the
    // link itself.
    EXPECT_EQ(output_path(placement_options(flat, false, false), Format::png, "link.png"),
              flat / "link_2.png");
}

TEST(OutputPath, FolderBlockedByAFileIsAnError) {
    test::TempDir dir;
    // The file sits exactly where the format's folder has to go. Overwriting is on below, yet it
    // covers output files only and does not let a folder take this file's place.
    test::write_file(dir / "PNG", "not a folder");
    EXPECT_THAT(
        [&] { output_path(placement_options(dir.path(), true), Format::png, "icon_16x16.png"); },
        testing::ThrowsMessage<Error>(testing::HasSubstr((dir / "PNG").string())));
}

// The callback returns false when its name turned out to be taken, and write_placed then looks for
// another. Here the first call gets icon_16x16.png, finds the file just planted there and returns
// false; the second gets icon_16x16_2.png and succeeds.
TEST(WritePlaced, TakesTheNextNumberWhenAFileAppearsAfterTheCheck) {
    test::TempDir dir;
    const ConversionOptions options = placement_options(dir.path(), false, false);
    int attempts = 0;
    detail::RunLedger ledger;
    const fs::path written = detail::write_placed(
        options, Format::png, "icon_16x16.png",
        [&](const fs::path& at, bool replace) {
            if (++attempts == 1) {
                test::write_file(at, "someone else's");  // appears between check and write
            }
            return detail::write_output(at, "ours", replace);
        },
        ledger);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(written, dir / "icon_16x16_2.png");
    EXPECT_EQ(test::read_file(dir / "icon_16x16.png"), "someone else's");
    EXPECT_EQ(test::read_file(dir / "icon_16x16_2.png"), "ours");
}

// A name that keeps being reported free yet refuses every write (a file system at odds with
// itself) ends in an error rather than an endless loop.
TEST(WritePlaced, GivesUpOnANameThatIsFreeButNeverWritable) {
    // The counter only grows from 0, so `++attempts < 0` is false on every call, and the callback
    // creates no file. The folder therefore stays empty and the plain name looks free each time,
    // which is why the error names it without a number.
    test::TempDir dir;
    int attempts = 0;
    detail::RunLedger ledger;
    EXPECT_THAT(
        [&] {
            detail::write_placed(
                placement_options(dir.path(), false, false), Format::png, "icon_16x16.png",
                [&](const fs::path&, bool) { return ++attempts < 0; }, ledger);
        },
        testing::ThrowsMessage<Error>(testing::StrEq(
            "Cannot create '" + (dir / "icon_16x16.png").string() + "': the name is taken.")));
    // This pins the retry limit: one first try and 100 more. A change to the limit in write_placed
    // has to be matched here.
    EXPECT_EQ(attempts, 101);
    EXPECT_EQ(test::count_entries(dir.path()), 0);
}

TEST(WriteOutput, ReplacesOnlyWhenAllowed) {
    test::TempDir dir;
    const fs::path path = dir / "a.png";
    test::write_file(path, "old");
    // False means the name is taken and the file was left alone. It is a result rather than an
    // exception, so a caller such as write_placed can move on to the next number.
    EXPECT_FALSE(detail::write_output(path, "new", false));
    EXPECT_EQ(test::read_file(path), "old");
    EXPECT_TRUE(detail::write_output(path, "new", true));
    EXPECT_EQ(test::read_file(path), "new");
    EXPECT_EQ(test::count_entries(dir.path()), 1) << "no temporary file left behind";
}

TEST(WriteOutput, ReplacedFileKeepsItsPermissions) {
    test::TempDir dir;
    const fs::path path = dir / "private.png";
    test::write_file(path, "old");
    // Owner-only access differs from what a new file gets under a usual umask such as 022, so the
    // check at the end can tell kept permissions from default ones.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(detail::write_output(path, "new", true));
    EXPECT_EQ(test::read_file(path), "new");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A symbolic link under an output name is itself what gets replaced: the file it points to, which
// may be anyone's, is never written through it. Without overwriting, the link keeps its name.
TEST(WriteOutput, ReplacesASymbolicLinkAndLeavesWhatItPointsTo) {
    test::TempDir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere" / "folder");
    test::write_file(dir / "elsewhere" / "file.png", "someone's file");
    // A read-only target: its mode must not pass to the file that replaces the link.
    fs::permissions(dir / "elsewhere" / "file.png", fs::perms::owner_read);
    // A relative target is resolved from the folder that holds the link, so
    // "../elsewhere/file.png" reaches the same file as the first case. The dangling case would
    // show a write through the link by creating missing.png, and the folder case by leaving
    // something inside the folder.
    const struct {
        std::string label;
        fs::path target;
    } cases[] = {
        {"file", dir / "elsewhere" / "file.png"},
        {"relative", fs::path("..") / "elsewhere" / "file.png"},
        {"dangling", dir / "elsewhere" / "missing.png"},
        {"folder", dir / "elsewhere" / "folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path link = dir / "out" / (c.label + ".png");
        fs::create_symlink(c.target, link);
        EXPECT_FALSE(detail::write_output(link, "ours", false));
        // symlink_status describes the link itself, whereas status would describe its target and
        // could not show that the link is still there.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        EXPECT_TRUE(detail::write_output(link, "ours", true));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
        EXPECT_EQ(test::read_file(link), "ours");
        // By now the name is a regular file, so this reads the new file's own mode. Had the mode
        // been copied through the link, the first two cases would have left it read-only.
        EXPECT_NE(fs::status(link).permissions() & fs::perms::owner_write, fs::perms::none);
    }
    EXPECT_EQ(test::files_under(dir / "elsewhere"), std::vector<std::string>{"file.png"});
    EXPECT_EQ(test::read_file(dir / "elsewhere" / "file.png"), "someone's file");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere" / "folder"));
    EXPECT_EQ(test::count_entries(dir / "out"), 4) << "no temporary file left behind";
}

TEST(WriteOutput, NamesAsLongAsTheFileSystemAllowsAreWritten) {
    test::TempDir dir;
    // The lengths include the four characters of ".png". 255 bytes is the longest name common
    // Linux file systems accept, so a temporary file named after the full output name plus an
    // addition could not be created there. Each name is written both as a new file and as a
    // replacement.
    for (const std::size_t length : {234U, 250U, 255U}) {
        SCOPED_TRACE(length);
        const fs::path path = dir / (std::string(length - 4, 'n') + ".png");
        EXPECT_TRUE(detail::write_output(path, "fresh", false));
        EXPECT_TRUE(detail::write_output(path, "replaced", true));
        EXPECT_EQ(test::read_file(path), "replaced");
    }
    EXPECT_EQ(test::count_entries(dir.path()), 3) << "no temporary file left behind";
}

TEST(OutputPath, NumbersAroundWhatTheRunProtects) {
    test::TempDir dir;
    const fs::path source = dir / "icon_16x16.png";
    test::write_file(source, "the user's original");
    fs::create_directories(dir / "via");
    fs::create_symlink(dir.path(), dir / "via" / "link");
    const detail::RunLedger ledger({source});
    // Overwriting is on, yet the source is numbered around, however its folder is spelt.
    for (const fs::path& folder : {dir.path(), dir / "via" / "link", dir / "via" / ".."}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(output_path(placement_options(folder, true, false), Format::png, "icon_16x16.png",
                              ledger),
                  folder / "icon_16x16_2.png");
    }
    // Protection applies to single files, not to their folder: another name beside the source is
    // returned without a number.
    EXPECT_EQ(
        output_path(placement_options(dir.path(), true, false), Format::png, "other.png", ledger),
        dir / "other.png");
}

// A written file becomes protected in two steps: record_written notes it, and start_next_source
// makes the note count. Until then the source being converted may write the same name again. A
// source that did not exist when the ledger was built is not protected.
TEST(RunLedger, ProtectsWhatEarlierSourcesWroteFromTheNextSourceOn) {
    test::TempDir dir;
    const fs::path file = dir / "icon.ico";
    detail::RunLedger ledger({dir / "missing.png"});
    EXPECT_FALSE(ledger.existed_at_start(0));
    EXPECT_FALSE(ledger.is_protected(dir / "missing.png")) << "a source that is written first";
    test::write_file(file, "first source");
    ledger.record_written(file);
    EXPECT_FALSE(ledger.is_protected(file)) << "the same source may replace its own file";
    ledger.start_next_source();
    EXPECT_TRUE(ledger.is_protected(file));
    // The "." in the middle makes a different path text for the same file, which must still be
    // recognised.
    EXPECT_TRUE(ledger.is_protected(dir / "." / "icon.ico"));
}

}  // namespace
}  // namespace brimvane
