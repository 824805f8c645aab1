// The program started in odd surroundings: with standard streams closed (as a daemon or a cron
// job may start it), in a current folder that was removed, and with an output folder swapped for
// another while a file is being written into it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faults_support.hpp"

namespace brimvane::faults {
namespace {

// ---- closed standard streams ------------------------------------------------------------------

std::string describe(test::StandardStreams closed) {
    std::string text = "closed:";
    for (std::size_t fd = 0; fd < closed.size(); ++fd) {
        if (closed.test(fd)) {
            text += " " + std::to_string(fd);
        }
    }
    return text;
}

// Every combination of closed standard streams: a conversion still writes its files and ends with
// 0, a failing one ends with 1 and writes nothing, and the streams left open carry exactly what
// they carry when all three are open.
TEST(ClosedStandardStreams, EveryCombinationKeepsStatusFilesAndMessages) {
    for (unsigned mask = 1; mask < 8; ++mask) {
        const test::StandardStreams closed(mask);
        SCOPED_TRACE(describe(closed));
        Scratch scratch;
        write_file(scratch.work() / "logo.png", noise_image(40, 40, ".png"));

        const Outcome good = run_with_streams_closed(
            scratch, {"logo.png", "--sizes", "16", "--formats", "png", "--flat", "-o", "out"},
            closed);
        EXPECT_FALSE(good.hung);
        EXPECT_EQ(good.status, 0) << good.err;
        EXPECT_EQ(files_under(scratch.work() / "out"), std::vector<std::string>{"icon_16x16.png"});
        EXPECT_EQ(incomplete_reason(scratch.work() / "out" / "icon_16x16.png"), "");
        if (!closed.test(1)) {
            EXPECT_THAT(good.out, testing::StartsWith("Processing logo.png...\nPNG 16x16: "
                                                      "icon_16x16.png\nGenerated 1 file(s) in "));
        }
        if (!closed.test(2)) {
            EXPECT_EQ(good.err, "");
        }

        const Outcome bad = run_with_streams_closed(
            scratch, {"missing.png", "--formats", "png", "-o", "bad"}, closed);
        EXPECT_EQ(bad.status, 1);
        EXPECT_FALSE(fs::exists(scratch.work() / "bad"));
        if (!closed.test(1)) {
            EXPECT_EQ(bad.out, "Processing missing.png...\n");
        }
        if (!closed.test(2)) {
            EXPECT_THAT(bad.err, testing::HasSubstr("missing.png"));
            EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << bad.err;
        }
    }
}

// ---- a current folder that was removed ---------------------------------------------------------

// Absolute paths need no current folder; a relative one (typed, or the default output folder)
// is refused with one line that names the folder that is gone.
TEST(RemovedCurrentFolder, MattersOnlyWhereARelativePathNeedsIt) {
    Scratch scratch;
    const fs::path source = scratch.root() / "logo.png";
    write_file(source, noise_image(40, 40, ".png"));
    const fs::path out = scratch.root() / "out";
    const std::string gone = "' is relative to the current folder '" + scratch.work().string() +
                             "', which no longer exists.\n";

    const Outcome absolute = run_in_removed_folder(
        scratch,
        {source.string(), "--sizes", "16", "--formats", "png", "--flat", "-o", out.string()});
    EXPECT_EQ(absolute.status, 0) << absolute.err;
    EXPECT_EQ(absolute.err, "");
    EXPECT_EQ(files_under(out), std::vector<std::string>{"icon_16x16.png"});

    struct Case {
        Args args;
        std::string err;
    };
    const Case cases[] = {
        {{source.string(), "--sizes", "16"}, "'Brimvane Output" + gone},
        {{"logo.png", "-o", out.string()}, "'logo.png" + gone},
        {{source.string(), "-o", "kit"}, "'kit" + gone},
    };
    for (const Case& c : cases) {
        fs::create_directories(scratch.work());
        const Outcome relative = run_in_removed_folder(scratch, c.args);
        EXPECT_EQ(relative.status, 1) << c.args[0];
        EXPECT_EQ(relative.out, "");
        EXPECT_EQ(relative.err, c.err);
    }
    EXPECT_EQ(files_under(out), std::vector<std::string>{"icon_16x16.png"});

    fs::create_directories(scratch.work());
    const Outcome help = run_in_removed_folder(scratch, {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_THAT(help.out, testing::StartsWith("usage: brimvane"));
}

// ---- an output folder swapped mid-write --------------------------------------------------------

// The moment the temporary file of a large PNG appears, its folder is renamed away and a symbolic
// link to another folder takes its name. The file is still finished where its temporary was made
// and the run completes; no temporary stays behind in either folder.
TEST(SwappedOutputFolder, FileIsFinishedWhereItsTemporaryWasMade) {
    Scratch scratch;
    write_file(scratch.work() / "noise.png", noise_image(2500, 2500, ".png"));
    const fs::path out = scratch.work() / "out";
    const fs::path moved = out / "PNG.orig";
    const fs::path elsewhere = scratch.work() / "elsewhere";
    int mid_write = 0;
    // On a busy machine the write may finish before the folder is swapped; up to three rounds.
    for (int round = 0; round < 3 && mid_write == 0; ++round) {
        fs::remove_all(out);
        fs::remove_all(elsewhere);
        fs::create_directories(out / "PNG");
        fs::create_directories(elsewhere);
        bool temporary_there = false;
        bool swapped = false;
        const Outcome outcome = test::run_and_act_on_create(
            scratch, {"noise.png", "--sizes", "16,2500", "--formats", "png,svg", "-o", "out"},
            out / "PNG", ".icon_2500x2500.png.",
            [&] {
                fs::rename(out / "PNG", moved);
                fs::create_directory_symlink(elsewhere, out / "PNG");
                temporary_there = !temporary_files_under(moved).empty();
            },
            swapped);

        ASSERT_TRUE(swapped) << "the program ended before the file appeared";
        EXPECT_FALSE(outcome.hung);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(temporary_files_under(out), std::vector<std::string>{});
        EXPECT_EQ(temporary_files_under(elsewhere), std::vector<std::string>{});
        EXPECT_THAT(files_under(moved), testing::Contains("icon_2500x2500.png"));
        EXPECT_EQ(incomplete_reason(moved / "icon_2500x2500.png"), "");
        mid_write += static_cast<int>(temporary_there);
    }
    EXPECT_GT(mid_write, 0) << "every swap came after the large file was complete";
}

}  // namespace
}  // namespace brimvane::faults
