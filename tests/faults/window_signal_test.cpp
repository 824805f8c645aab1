// The window program told to end (SIGTERM, as a session's end does) while its worker writes a
// large file: the temporary file goes with it, the files finished before it stay complete, and the
// signal ends the program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "faults_support.hpp"

namespace brimvane::faults {
namespace {

TEST(WindowSignalledMidWrite, TemporaryGoesFinishedFilesStayAndTheSignalEndsTheProgram) {
    Scratch scratch;
    const fs::path presets = scratch.home() / ".config" / "hollowstar-brimvane" / "presets.json";
    fs::create_directories(presets.parent_path());
    // The window starts with this preset loaded: two sizes, PNG then SVG files.
    write_file(presets,
               R"({"Full Development Pack": {"sizes": [16, 2500], "formats": ["png", "svg"],)"
               R"( "description": "large"}})");
    write_file(scratch.work() / "noise.png", noise_image(2500, 2500, ".png"));
    const fs::path out = scratch.home() / "Brimvane Output";
    fs::create_directories(out / "SVG");

    const test::Ending ending =
        test::run_and_signal_on_create(scratch, {"noise.png"}, out / "SVG", ".icon_2500x2500.svg.",
                                       SIGTERM, BRIMVANE_WINDOW_SIGNAL_PROBE);

    ASSERT_TRUE(ending.signal_sent) << "the program ended before the file appeared";
    EXPECT_FALSE(ending.hung);
    EXPECT_EQ(ending.end_signal, SIGTERM) << "exit status " << ending.exit_status;
    EXPECT_EQ(temporary_files_under(out), std::vector<std::string>{});
    const std::vector<std::string> files = files_under(out);
    for (const char* finished :
         {"PNG/icon_16x16.png", "PNG/icon_2500x2500.png", "SVG/icon_16x16.svg"}) {
        EXPECT_THAT(files, ::testing::Contains(finished));
    }
    for (const std::string& file : files) {
        EXPECT_EQ(incomplete_reason(out / file), "") << file;
    }
}

}  // namespace
}  // namespace brimvane::faults
