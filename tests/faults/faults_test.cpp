// The program under faults of its surroundings: a full disk, an output folder blocked by a file,
// a preset file that cannot be written, a kill in the middle of a batch, and a signal while a file
// is being written. Whatever happens,
// every file under a final name is complete, a failure leaves no temporary file, and no preset
// that was saved before is lost.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "brimvane/errors.hpp"
#include "brimvane/presets.hpp"
#include "faults_support.hpp"
#include "image_fixtures.hpp"

namespace brimvane::faults {
namespace {

void expect_all_complete(const fs::path& folder) {
    for (const std::string& file : files_under(folder)) {
        if (!fs::path(file).filename().string().starts_with('.')) {
            EXPECT_EQ(incomplete_reason(folder / file), "") << file;
        }
    }
}

bool one_line(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// A small file system of its own, mounted for the test when it runs as root.
class SmallDisk {
  public:
    SmallDisk(fs::path where, std::size_t bytes) : where_(std::move(where)) {
        fs::create_directories(where_);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ =
            ::geteuid() == 0 && ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    bool make_read_only() const {
        return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    fs::path where_;
    bool mounted_ = false;
};

// ---- full disk --------------------------------------------------------------------------------

TEST(FullDisk, RunStopsWithOneLineAndLeavesOnlyCompleteFiles) {
    Scratch scratch;
    const SmallDisk disk(scratch.work() / "disk", 256 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    write_file(scratch.work() / "noise.png", noise_image(300, 300, ".png"));

    const Outcome outcome =
        run_program(scratch, {"noise.png", "--sizes", "32,64,128,256,300", "-o", "disk/out"});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(one_line(outcome.err)) << outcome.err;
    EXPECT_NE(outcome.err.find("No space left on device"), std::string::npos) << outcome.err;
    EXPECT_FALSE(files_under(scratch.work() / "disk").empty()) << "the disk filled too early";
    EXPECT_EQ(temporary_files_under(scratch.work() / "disk"), std::vector<std::string>{});
    expect_all_complete(scratch.work() / "disk");
}

// ---- output folder blocked by a file ----------------------------------------------------------

TEST(BlockedOutput, FileWhereTheOutputFolderBelongs) {
    Scratch scratch;
    write_file(scratch.work() / "logo.png", noise_image(40, 40, ".png"));
    write_file(scratch.work() / "out", "a file, not a folder");

    const Outcome outcome = run_program(scratch, {"logo.png", "--sizes", "16", "-o", "out"});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(one_line(outcome.err)) << outcome.err;
    EXPECT_NE(outcome.err.find("out"), std::string::npos) << outcome.err;
    EXPECT_EQ(read_file(scratch.work() / "out"), "a file, not a folder");
}

TEST(BlockedOutput, FileWhereAFormatFolderBelongsStopsAfterEarlierFormats) {
    Scratch scratch;
    write_file(scratch.work() / "logo.png", noise_image(40, 40, ".png"));
    fs::create_directories(scratch.work() / "out");
    write_file(scratch.work() / "out" / "ICO", "blocked");

    const Outcome outcome = run_program(
        scratch, {"logo.png", "--sizes", "16,32", "--formats", "png,ico,svg", "-o", "out"});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(one_line(outcome.err)) << outcome.err;
    EXPECT_EQ(files_under(scratch.work() / "out"),
              (std::vector<std::string>{"ICO", "PNG/icon_16x16.png", "PNG/icon_32x32.png"}));
    expect_all_complete(scratch.work() / "out" / "PNG");
}

// ---- preset file that cannot be written -------------------------------------------------------

class UnwritablePresets : public testing::Test {
  protected:
    fs::path folder() const { return scratch.home() / ".config" / "hollowstar-brimvane"; }
    fs::path file() const { return folder() / "presets.json"; }

    // A preset file holding "Mine", in a folder that then refuses every write: a read-only
    // mount as root, permissions otherwise.
    void SetUp() override {
        disk = std::make_unique<SmallDisk>(folder(), 64 * 1024);
        PresetStore(file()).set("Mine", {16, 24}, {"png"}, "kept");
        saved = read_file(file());
        if (disk->mounted()) {
            ASSERT_TRUE(disk->make_read_only());
        } else {
            fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
        }
    }
    void TearDown() override {
        if (!disk->mounted()) {
            fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::add);
        }
        disk.reset();
    }

    Scratch scratch;
    std::unique_ptr<SmallDisk> disk;
    std::string saved;
};

TEST_F(UnwritablePresets, SavingFailsWithTheSystemMessageAndLosesNothing) {
    PresetStore store(file());
    EXPECT_THAT(
        [&] { (void)store.set("Another", {32}, {"ico"}); },
        testing::ThrowsMessage<Error>(testing::AnyOf(testing::HasSubstr("Read-only file system"),
                                                     testing::HasSubstr("Permission denied"))));
    EXPECT_THROW(store.remove("Mine"), Error);
    EXPECT_EQ(read_file(file()), saved);
    EXPECT_EQ(temporary_files_under(folder()), std::vector<std::string>{});
    const PresetStore reopened(file());
    EXPECT_EQ(reopened.get("Mine"), (Preset{{16, 24}, {"png"}, "kept"}));
}

TEST_F(UnwritablePresets, CommandLineStillUsesTheSavedPresets) {
    write_file(scratch.work() / "logo.png", noise_image(40, 40, ".png"));
    const Outcome outcome = run_program(scratch, {"logo.png", "-p", "Mine", "-o", "out"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(files_under(scratch.work() / "out"),
              (std::vector<std::string>{"PNG/icon_16x16.png", "PNG/icon_24x24.png"}));
}

TEST(FullDisk, PresetSaveThatDoesNotFitKeepsTheOldFile) {
    Scratch scratch;
    const fs::path folder = scratch.home() / ".config" / "hollowstar-brimvane";
    const SmallDisk disk(folder, 64 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    const fs::path file = folder / "presets.json";
    PresetStore store(file);
    store.set("Mine", {16}, {"png"});
    const std::string saved = read_file(file);

    EXPECT_THROW(store.set("Big", {32}, {"svg"}, std::string(200 * 1024, 'd')), Error);
    EXPECT_EQ(read_file(file), saved);
    EXPECT_EQ(temporary_files_under(folder), std::vector<std::string>{});
    EXPECT_EQ(PresetStore(file).names().back(), "Mine");
}

// ---- killed in the middle of a batch ----------------------------------------------------------

// Kills the program after its n-th progress line, for several n spread over a batch of large
// sources: wherever the kill lands, every file under a final name is complete.
TEST(KilledMidBatch, EveryFileLeftUnderAFinalNameIsComplete) {
    Scratch scratch;
    Args args;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "source" + std::to_string(i) + ".png";
        write_file(scratch.work() / name, noise_image(600, 600, ".png", i));
        args.push_back(name);
    }
    for (const char* option :
         {"--sizes", "16,32,64,128,256,512,600", "--naming", "source", "-o", "out"}) {
        args.emplace_back(option);
    }
    int kills = 0;
    for (const int after : {1, 2, 5, 9, 14, 18, 23, 31}) {
        fs::remove_all(scratch.work() / "out");
        int lines = 0;
        kills += run_and_kill(scratch, args, [&](const std::string&) { return ++lines == after; });
        expect_all_complete(scratch.work() / "out");
    }
    EXPECT_GT(kills, 0) << "the runs all ended before their kill";
}

// ---- told to end while a file is being written ------------------------------------------------

// SIGINT, SIGTERM or SIGHUP the moment the temporary file of a large SVG file appears: it goes
// with the program, the files finished before it stay complete, and the signal ends the program.
TEST(SignalledMidWrite, TemporaryGoesFinishedFilesStayAndTheSignalEndsTheProgram) {
    Scratch scratch;
    write_file(scratch.work() / "noise.png", noise_image(2500, 2500, ".png"));
    const fs::path out = scratch.work() / "out";
    int cut_short = 0;
    // On a busy machine the write may finish before the signal is handled; the signals are sent
    // again, up to three rounds, until one lands while the file is being written.
    for (int round = 0; round < 3 && cut_short == 0; ++round) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(::strsignal(signal));
            fs::remove_all(out);
            fs::create_directories(out);
            const test::Ending ending = test::run_and_signal_on_create(
                scratch,
                {"noise.png", "--sizes", "16,2500", "--formats", "png,svg", "--flat", "-o", "out"},
                out, ".icon_2500x2500.svg.", signal);

            ASSERT_TRUE(ending.signal_sent) << "the program ended before the file appeared";
            EXPECT_FALSE(ending.hung);
            EXPECT_EQ(ending.end_signal, signal) << "exit status " << ending.exit_status;
            EXPECT_EQ(temporary_files_under(out), std::vector<std::string>{});
            const std::vector<std::string> files = files_under(out);
            for (const char* finished :
                 {"icon_16x16.png", "icon_2500x2500.png", "icon_16x16.svg"}) {
                EXPECT_THAT(files, testing::Contains(finished));
            }
            expect_all_complete(out);
            cut_short += static_cast<int>(files.size() == 3);
        }
    }
    EXPECT_GT(cut_short, 0) << "every signal came after the large file was complete";
}

// ---- standard output that goes away ------------------------------------------------------------

// `brimvane a.png b.png c.png | head -n 0`: the progress lines have nowhere to go, but the
// conversion still finishes and says so by its exit status.
TEST(ClosedOutput, ConversionFinishesWhenNobodyReadsTheProgress) {
    Scratch scratch;
    Args args;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "source" + std::to_string(i) + ".png";
        write_file(scratch.work() / name, noise_image(40, 40, ".png", i));
        args.push_back(name);
    }
    for (const char* option :
         {"--sizes", "16,32", "--formats", "png", "--naming", "source", "--flat", "-o", "out"}) {
        args.emplace_back(option);
    }
    const Outcome outcome = run_with_output_closed(scratch, args);
    EXPECT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(files_under(scratch.work() / "out").size(), 6U);
}

// ---- memory
// ---------------------------------------------------------------------------------------

// A size that the process's own memory limit cannot hold is refused with one clear line before
// anything is allocated, whatever the machine's physical memory.
TEST(MemoryLimit, SizeBeyondTheProcessLimitIsRefusedCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#else
    Scratch scratch;
    write_file(scratch.work() / "logo.png", noise_image(40, 40, ".png"));
    const Outcome outcome = run_with_memory_limit(
        scratch, {"logo.png", "--sizes", "12000", "--formats", "png", "-o", "out"},
        std::uint64_t{2} << 30);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Size 12000 is too large to render.\n");
    EXPECT_TRUE(files_under(scratch.work() / "out").empty());
#endif
}

// ---- cost
// ------------------------------------------------------------------------------------------

// A progressive JPEG costs a full decode per scan: one of far more scans than any encoder writes
// is refused before decoding, with one line naming the file, and nothing is written.
TEST(Cost, JpegOfTooManyScansIsRefusedWithOneLine) {
    Scratch scratch;
    write_file(scratch.work() / "scans.jpg", test::jpeg_with_scans(700));
    const Outcome outcome =
        run_program(scratch, {"scans.jpg", "--sizes", "16", "--formats", "png", "-o", "out"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "Cannot read 'scans.jpg': the JPEG has 700 scans, more than the 64 accepted.\n");
    EXPECT_TRUE(files_under(scratch.work() / "out").empty());
}

}  // namespace
}  // namespace brimvane::faults
