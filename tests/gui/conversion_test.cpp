// Conversions started from the window: the checks before a run, the run on its worker thread with
// its status texts and outcome boxes, changes made while it runs, closing the window during a run,
// and the output folder's buttons.
#include <atomic>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMetaObject>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "app/parts/progress_bar.hpp"
#include "app/parts/qt_text.hpp"
#include "app/run/conversion_runner.hpp"
#include "brimvane/converter.hpp"
#include "gui_test_support.hpp"
#include "icns_checks.hpp"

namespace brimvane::testing {
namespace {

// Drives conversions and the output folder's buttons through the real window, then checks the
// status texts, the recorded boxes and the files on disk. A test writes small images, fills in the
// form and presses a button; the worker reports back through the event loop, so the test spins it
// with wait_until before it looks at results. The status log and the recorded boxes are shared by
// all steps of a test and must be cleared before a second run is judged. Derived fixtures either
// hook into the moment a source's options are asked for or replace PATH with a folder of their
// own.
class ConversionTest : public WindowTest {
  protected:
    void SetUp() override {
        // The log is connected to the window object, so the base set-up has to come first.
        WindowTest::SetUp();
        connect_status_log();
    }

    // The window is both sender and context, so the connection ends with it. A test that replaces
    // the window has to call this again or its log stays empty.
    void connect_status_log() {
        QObject::connect(window.get(), &MainWindow::status_shown, window.get(),
                         [this](const QString& text) { statuses << text; });
    }

    // The first recorded box counts as the end of a run. A box left over from an earlier step
    // would make this true at once, and a run cut off by closing the window shows no box, so such
    // tests wait for the window to vanish instead.
    bool run_ended() const { return !dialogs->boxes.empty(); }

    QPushButton& convert_button() { return find_by_text<QPushButton>(*window, "BRIMVANE"); }

    // Every file under `folder`, relative to it, sorted.
    static std::vector<std::string> files_under(const std::filesystem::path& folder) {
        std::vector<std::string> files;
        // The directory iterator throws on a missing folder; here a folder that was never made
        // simply counts as holding no files.
        if (!std::filesystem::exists(folder)) {
            return files;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            // Folders are skipped, so an empty subfolder does not show in the result.
            if (entry.is_regular_file()) {
                files.push_back(std::filesystem::relative(entry.path(), folder).string());
            }
        }
        // Directory order is unspecified. Sorting by bytes lets tests compare with a fixed list,
        // in which "ICO/..." comes before "PNG/...".
        std::sort(files.begin(), files.end());
        return files;
    }

    // Status texts in the order they were emitted, oldest first; nothing empties the list between
    // two runs of one test.
    QStringList statuses;
};

TEST_F(ConversionTest, RunReportsEachMessageInOrderAndCompletes) {
    write_png(home() / "a.png", 40, 20, Qt::red);
    write_png(home() / "b.png", 20, 40, Qt::blue);
    add_sources({home() / "a.png", home() / "b.png"});
    // Entered in descending order on purpose: the expected texts and the icon bundle list 16
    // before 32.
    set_entry("sizes", QStringLiteral("32, 16"));
    find_by_name<QCheckBox>(*window, "format_svg").setChecked(false);
    // Both sources produce the same sizes, so naming by source keeps a's and b's files apart.
    find_by_name<QRadioButton>(*window, "naming_source").click();
    // Neither level of this folder exists yet; the files are later looked for under the home
    // folder, which covers the tilde as well.
    set_entry("output_folder", QStringLiteral("~/kits/new"));
    // Drops whatever filling in the form has emitted, because the list is compared whole below.
    statuses.clear();

    press(QStringLiteral("BRIMVANE"));
    // Checked without waiting: the click itself must start the animation and disable the button,
    // before any event from the worker is handled.
    EXPECT_TRUE(progress_running());
    EXPECT_FALSE(convert_button().isEnabled()) << "one run at a time";
    ASSERT_TRUE(wait_until([&] { return run_ended(); }));

    // Two sources with two PNG files and one icon bundle each give the 6 files of the last text.
    EXPECT_EQ(statuses,
              QStringList({"Brimvane is forging the icon kit...", "Processing a.png...",
                           "PNG 16x16: a_16x16.png", "PNG 32x32: a_32x32.png",
                           "ICO bundle: a.ico (16, 32px)", "Processing b.png...",
                           "PNG 16x16: b_16x16.png", "PNG 32x32: b_32x32.png",
                           "ICO bundle: b.ico (16, 32px)", "Complete. Generated 6 file(s)."}));
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].kind, "info");
    EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Brimvane Complete"));
    EXPECT_EQ(dialogs->boxes[0].text, QStringLiteral("Generated 6 file(s)."));
    EXPECT_EQ(files_under(home() / "kits" / "new"),
              (std::vector<std::string>{"ICO/a.ico", "ICO/b.ico", "PNG/a_16x16.png",
                                        "PNG/a_32x32.png", "PNG/b_16x16.png", "PNG/b_32x32.png"}));
    EXPECT_FALSE(progress_running());
    EXPECT_TRUE(convert_button().isEnabled());
}

// The same kit as the command line's with the ICNS switch on: the ICNS file after the others,
// holding the PNG files of its sizes.
TEST_F(ConversionTest, IcnsSwitchWritesTheIcnsFileOfThePngFiles) {
    write_png(home() / "a.png", 40, 20, Qt::red);
    add_sources({home() / "a.png"});
    set_entry("sizes", QStringLiteral("48, 32, 16"));
    set_formats({"png", "ico", "icns"});
    set_entry("output_folder", QStringLiteral("~/kit"));
    statuses.clear();

    press(QStringLiteral("BRIMVANE"));
    ASSERT_TRUE(wait_until([&] { return run_ended(); }));
    ASSERT_GE(statuses.size(), 2);
    EXPECT_EQ(statuses[statuses.size() - 2], QStringLiteral("ICNS bundle: icon.icns (16, 32px)"));
    EXPECT_EQ(statuses.back(), QStringLiteral("Complete. Generated 5 file(s)."));
    test::expect_icns_of_pngs(home() / "kit" / "ICNS" / "icon.icns", home() / "kit" / "PNG", "icon",
                              {"icp4", "icp5", "ic11"});
}

TEST_F(ConversionTest, EngineFailureShowsTheFailureBox) {
    write_png(home() / "a.png", 10, 10, Qt::red);
    add_sources({home() / "a.png"});
    // A colour name passes the checks made before a run and is refused only by the run itself. The
    // box is therefore titled "Conversion Failed" and not "Invalid Settings", and the output
    // folder already exists.
    set_entry("background", QStringLiteral("red"));
    set_entry("output_folder", path_text(home() / "out"));
    press(QStringLiteral("BRIMVANE"));
    ASSERT_TRUE(wait_until([&] { return run_ended(); }));

    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].kind, "error");
    EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Conversion Failed"));
    EXPECT_EQ(dialogs->boxes[0].text,
              QStringLiteral("Background must be 'transparent', #RRGGBB, or #RRGGBBAA."));
    EXPECT_EQ(statuses.back(), QStringLiteral("Conversion failed."));
    EXPECT_TRUE(std::filesystem::is_directory(home() / "out")) << "made before the run starts";
    EXPECT_FALSE(progress_running());
    EXPECT_TRUE(convert_button().isEnabled());
}

// Names and paths from outside show their control characters as escapes in the list, its tool
// tips, the preview, the status line and the boxes: nothing the text could forge or hide.
TEST_F(ConversionTest, OutsideTextShowsWithEscapesInListStatusAndBoxes) {
    // The name holds an escape character, a newline and the control character U+009B, plus a
    // printable u-umlaut that must stay as it is. A hex escape in a literal takes in every hex
    // digit after it, so the character following one must not be such a digit; here it is a
    // bracket.
    const std::string name = "a\x1b[2J\nb\u009b \u00fc.png";
    const std::string shown = "a\\x1b[2J\\nb\\u009b \u00fc.png";
    write_png(home() / name, 10, 10, Qt::red);
    // This file is never written. The list still takes it, and it fails later, first in the
    // preview and then in the run.
    const std::filesystem::path missing = home() / "gone\r\x07.png";
    add_sources({home() / name, missing});
    ASSERT_EQ(source_list().count(), 2);
    EXPECT_EQ(source_list().item(0)->text(), to_qstring((home() / shown).string()));
    EXPECT_EQ(source_list().item(0)->toolTip(), source_list().item(0)->text());
    EXPECT_EQ(source_list().item(1)->text(), to_qstring((home() / "gone\\r\\x07.png").string()));
    source_list().setCurrentRow(1);
    ASSERT_TRUE(wait_until([&] { return preview_text().startsWith("Preview unavailable"); }));
    EXPECT_TRUE(preview_text().contains(QStringLiteral("gone\\r\\x07.png")))
        << preview_text().toStdString();
    source_list().setCurrentRow(0);

    set_entry("sizes", QStringLiteral("16"));
    set_formats({"png"});
    // A plain file occupies the path of the output folder, so the folder cannot be made and the
    // refusal has to name it.
    write_png(home() / "blocked\nfolder", 4, 4, Qt::red);
    set_entry("output_folder", path_text(home() / "blocked\nfolder"));
    press(QStringLiteral("BRIMVANE"));
    // No wait is needed, since the settings are checked within the click and no worker is started.
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Invalid Settings"));
    EXPECT_TRUE(dialogs->boxes[0].text.contains(QStringLiteral("blocked\\nfolder")))
        << dialogs->boxes[0].text.toStdString();

    // Without this the refusal box above would make run_ended true before the run had done
    // anything.
    dialogs->boxes.clear();
    set_entry("output_folder", path_text(home() / "out"));
    statuses.clear();
    press(QStringLiteral("BRIMVANE"));
    ASSERT_TRUE(wait_until([&] { return run_ended(); }));
    // The good source is converted before the missing one ends the run. The status line gives just
    // the file name, while the box below gives the whole path.
    EXPECT_EQ(statuses,
              QStringList({"Brimvane is forging the icon kit...",
                           to_qstring("Processing " + shown + "..."), "PNG 16x16: icon_16x16.png",
                           "Processing gone\\r\\x07.png...", "Conversion failed."}));
    EXPECT_EQ(status(), QStringLiteral("Conversion failed."));
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Conversion Failed"));
    EXPECT_EQ(dialogs->boxes[0].text, to_qstring((home() / "gone\\r\\x07.png").string()));
}

// A damaged source is told in the engine's one line for damage, the same in the preview and in
// the failure box, whichever library noticed it.
TEST_F(ConversionTest, DamagedSourceIsToldTheSameInPreviewAndFailureBox) {
    const std::filesystem::path source = home() / "cut.png";
    write_png(source, 64, 64, Qt::red);
    std::filesystem::resize_file(source, std::filesystem::file_size(source) / 2);
    const QString expected = QStringLiteral("Cannot read '%1': the file is truncated or damaged.")
                                 .arg(path_text(source));
    add_sources({source});
    // Read without a wait, so this relies on add_sources returning only once the preview has
    // settled.
    EXPECT_EQ(preview_text(), QStringLiteral("Preview unavailable\n") + expected);

    set_entry("output_folder", path_text(home() / "out"));
    press(QStringLiteral("BRIMVANE"));
    ASSERT_TRUE(wait_until([&] { return run_ended(); }));
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Conversion Failed"));
    EXPECT_EQ(dialogs->boxes[0].text, expected);
}

// With PNG and SVG switched off only the icon bundle is left, and an ICO entry holds at most 256
// pixels a side. Neither 300 nor 512 fits, so nothing is written, yet the run counts as complete
// and not as failed.
TEST_F(ConversionTest, RunThatWritesNothingCompletesWithZero) {
    write_png(home() / "a.png", 10, 10, Qt::red);
    add_sources({home() / "a.png"});
    set_entry("sizes", QStringLiteral("300, 512"));
    find_by_name<QCheckBox>(*window, "format_png").setChecked(false);
    find_by_name<QCheckBox>(*window, "format_svg").setChecked(false);
    set_entry("output_folder", path_text(home() / "out"));
    press(QStringLiteral("BRIMVANE"));
    ASSERT_TRUE(wait_until([&] { return run_ended(); }));
    EXPECT_EQ(dialogs->boxes[0].text, QStringLiteral("Generated 0 file(s)."));
    EXPECT_EQ(statuses.back(), QStringLiteral("Complete. Generated 0 file(s)."));
}

// One state of the form and the box that must refuse it. Some rows break several settings at once,
// which pins down the order of the checks.
struct CheckCase {
    const char* name;
    bool with_source;
    // Used twice: as the text of the entry and as the argument whose error message is expected.
    const char* sizes;
    // True ticks all three formats, false none.
    bool any_format;
    const char* output;  // relative to the home folder; "file/sub" lies under a plain file
    const char* title;
    const char* message;  // "parse_sizes" for that function's own message, "" for one naming
                          // the folder
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

// ConversionTest already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class SettingsCheckTest : public ConversionTest, public ::testing::WithParamInterface<CheckCase> {};

// A refused run shows one box and starts nothing: no folder, no animation, no status text.
TEST_P(SettingsCheckTest, RefusedBeforeAnythingStarts) {
    const CheckCase& c = GetParam();
    write_png(home() / "a.png", 10, 10, Qt::red);
    // Makes "file/sub" impossible to create, whatever the permissions of the home folder.
    std::ofstream(home() / "file") << "a plain file";
    if (c.with_source) {
        add_sources({home() / "a.png"});
    }
    set_entry("sizes", QString::fromUtf8(c.sizes));
    set_formats(c.any_format ? std::vector<std::string>{"png", "ico", "svg"}
                             : std::vector<std::string>{});
    set_entry("output_folder", path_text(home() / c.output));
    statuses.clear();
    press(QStringLiteral("BRIMVANE"));

    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].title.toStdString(), c.title);
    const QString& shown = dialogs->boxes[0].text;
    const std::string expected = c.message;
    // The engine's function is called with the same text and must throw exactly what the box
    // shows, so its wording is not repeated in the table.
    if (expected == "parse_sizes") {
        EXPECT_THAT([&] { parse_sizes(c.sizes); },
                    ::testing::ThrowsMessage<Error>(::testing::StrEq(shown.toStdString())));
    } else if (expected.empty()) {
        EXPECT_TRUE(shown.contains(path_text(home() / c.output))) << shown.toStdString();
    } else {
        EXPECT_EQ(shown.toStdString(), expected);
    }
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_FALSE(progress_running());
    // Bad sizes and missing formats must be refused before the output folder is created.
    EXPECT_FALSE(std::filesystem::exists(home() / "out"));
}

// The first row has no source, bad sizes, no format and an impossible folder, and the missing
// source must win. The third has neither sizes nor formats, and the sizes must win. The names
// become parts of test names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Checks, SettingsCheckTest,
    ::testing::Values(
        CheckCase{"NoSourceBeforeAnythingElse", false, "abc", false, "file/sub", "No Source Images",
                  "Select at least one image first."},
        CheckCase{"BadSizes", true, "16, abc", true, "out", "Invalid Settings", "parse_sizes"},
        CheckCase{"SizesBeforeFormats", true, "", false, "out", "Invalid Settings", "parse_sizes"},
        CheckCase{"NoFormat", true, "16", false, "out", "Invalid Settings",
                  "Select at least one output format."},
        CheckCase{"FolderUnderAFile", true, "16", true, "file/sub", "Invalid Settings", ""}),
    [](const ::testing::TestParamInfo<CheckCase>& param_info) {
        return std::string(param_info.param.name);
    });

// At the second source of a run this observer makes the changes that the test asks for, on the UI
// thread, while the worker waits: the exact moment between two sources of one run.
class SecondSourceObserver : public RunObserver {
  public:
    // May stay empty, in which case the run goes through undisturbed. It has to be set before the
    // run starts, because the worker reads it.
    std::function<void()> at_second_source;

    // Called on the worker thread, with sources counted from 1. The blocking call returns once the
    // UI thread has run the function from its event loop, so the test must be spinning that loop,
    // as wait_until does. Calling this from the UI thread itself would deadlock.
    void options_requested(int index) override {
        if (index == 2 && at_second_source) {
            QMetaObject::invokeMethod(qApp, at_second_source, Qt::BlockingQueuedConnection);
        }
    }
};

class ChangesDuringRunTest : public ConversionTest {
  protected:
    void SetUp() override {
        // Set before the base set-up so that the window is opened with this observer in place.
        observer = &second_source;
        ConversionTest::SetUp();
    }

    SecondSourceObserver second_source;
};

// Per-source settings changed during a run apply to the sources not begun yet; sizes, formats
// and the folder stay as they were when the run started.
TEST_F(ChangesDuringRunTest, LaterSourcesFollowTheForm) {
    write_png(home() / "wide.png", 200, 100, Qt::red);
    write_png(home() / "other.png", 200, 100, Qt::red);
    add_sources({home() / "wide.png", home() / "other.png"});
    set_entry("sizes", QStringLiteral("16"));
    find_by_name<QCheckBox>(*window, "format_ico").setChecked(false);
    find_by_name<QCheckBox>(*window, "format_svg").setChecked(false);
    set_entry("output_folder", path_text(home() / "out"));
    // The box starts ticked, so this click turns the subfolders off and the files land directly in
    // "out".
    find_by_text<QCheckBox>(*window, "Organize files into PNG / ICO / SVG folders").click();
    second_source.at_second_source = [this] {
        find_by_text<QRadioButton>(*window, "Use source filename").click();
        find_by_name<QComboBox>(*window, "fit").setCurrentText(QStringLiteral("cover"));
        set_entry("sizes", QStringLiteral("8"));
        set_entry("output_folder", path_text(home() / "elsewhere"));
    };
    ASSERT_EQ(find_by_name<QComboBox>(*window, "fit").currentText(), QStringLiteral("contain"));
    press(QStringLiteral("BRIMVANE"));
    ASSERT_TRUE(wait_until([&] { return run_ended(); }));
    ASSERT_EQ(find_by_name<QComboBox>(*window, "fit").currentText(), QStringLiteral("cover"));

    // The second file's name shows that the naming change took effect between the sources. Its
    // size of 16 and its folder show that the new "8" and "elsewhere" were not picked up.
    EXPECT_EQ(files_under(home() / "out"),
              (std::vector<std::string>{"icon_16x16.png", "other_16x16.png"}));
    EXPECT_FALSE(std::filesystem::exists(home() / "elsewhere"));
    // The first source was fitted whole (transparent margins), the second cropped to fill.
    const QImage first(path_text(home() / "out" / "icon_16x16.png"));
    const QImage second(path_text(home() / "out" / "other_16x16.png"));
    EXPECT_EQ(first.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(second.pixelColor(0, 0), QColor(Qt::red));
}

// Closing the window during a run: the file being written is finished, the next source is never
// started, no temporary file stays, and the window goes at once.
TEST_F(ChangesDuringRunTest, ClosingDuringARunStopsBetweenFiles) {
    for (const char* name : {"one.png", "two.png"}) {
        write_png(home() / name, 64, 64, Qt::red);
    }
    add_sources({home() / "one.png", home() / "two.png"});
    set_entry("sizes", QStringLiteral("16, 32"));
    find_by_name<QRadioButton>(*window, "naming_source").click();
    set_entry("output_folder", path_text(home() / "out"));
    // The close arrives when the worker asks for the second source's options, after all files of
    // the first are written.
    second_source.at_second_source = [this] { window->close(); };
    press(QStringLiteral("BRIMVANE"));
    ASSERT_TRUE(wait_until([&] { return !window->isVisible(); }));
    // The files are looked at only after the window is destroyed, so that a worker still winding
    // down cannot change them meanwhile.
    window.reset();

    EXPECT_TRUE(dialogs->boxes.empty());
    // Two PNG files, two SVG files and one icon bundle, all from the first source.
    EXPECT_EQ(files_under(home() / "out"),
              (std::vector<std::string>{"ICO/one.ico", "PNG/one_16x16.png", "PNG/one_32x32.png",
                                        "SVG/one_16x16.svg", "SVG/one_32x32.svg"}));
}

// A stopped run stops only itself: the window never starts another after closing, but the runner
// may, and that run converts in full.
class StopFirstRun : public RunObserver {
  public:
    // Filled in after construction, because the runner needs the observer's address first. It must
    // be set before the first start.
    ConversionRunner* runner = nullptr;
    // Read on the worker thread and raised on the UI thread, hence atomic. Once it is 1, later
    // runs pass through untouched.
    std::atomic<int> runs_stopped{0};

    void options_requested(int index) override {
        // Asked on the UI thread, as the window asks, while this run waits.
        if (index == 1 && runs_stopped == 0) {
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    runner->stop();
                    ++runs_stopped;
                },
                Qt::BlockingQueuedConnection);
        }
    }
};

TEST_F(ConversionTest, RunAfterAStoppedRunConvertsInFull) {
    write_png(home() / "one.png", 20, 20, Qt::red);
    // Declared before the runner and so destroyed after it, since the runner is given its address.
    StopFirstRun stopper;
    ConversionRunner runner(&stopper);
    stopper.runner = &runner;
    std::vector<int> finished;
    QObject::connect(&runner, &ConversionRunner::finished,
                     [&finished](int count) { finished.push_back(count); });
    RunPlan plan;
    plan.sources = {home() / "one.png"};
    plan.settings.sizes = {16};
    plan.settings.formats = {Format::png};
    plan.settings.output_dir = home() / "out";

    runner.start(plan);
    ASSERT_TRUE(wait_until([&] { return stopper.runs_stopped == 1; }));
    // Started straight after the stop, when the first run's worker may have only just been
    // released. The earlier stop must not carry over to this run.
    runner.start(plan);
    ASSERT_TRUE(wait_until([&] { return !finished.empty(); }));
    EXPECT_EQ(stopper.runs_stopped, 1);
    // One entry means that the stopped run reported no finish; its value is the single file the
    // second run wrote.
    EXPECT_EQ(finished, std::vector<int>{1});
    EXPECT_EQ(files_under(home() / "out"), std::vector<std::string>{"PNG/icon_16x16.png"});
}

TEST_F(ConversionTest, BrowseSetsTheFolderUnlessCancelled) {
    set_entry("output_folder", QStringLiteral("~/typed"));
    // A single answer is queued. The first press uses it up, and the second finds none, which
    // stands for a cancelled dialog.
    dialogs->folders.emplace_back(QStringLiteral("/chosen/folder"));
    press(QStringLiteral("Browse"));
    EXPECT_EQ(dialogs->last_title, QStringLiteral("Choose output folder"));
    // The dialog is handed the entry's text as typed, with the tilde still in it.
    EXPECT_EQ(dialogs->last_start, QStringLiteral("~/typed"));
    EXPECT_EQ(entry("output_folder").text(), QStringLiteral("/chosen/folder"));
    press(QStringLiteral("Browse"));
    EXPECT_EQ(entry("output_folder").text(), QStringLiteral("/chosen/folder"));
}

// The opener is found on PATH; here a script stands in for the desktop's.
class OpenFolderTest : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        // PATH belongs to the whole process, so it is saved here and put back in TearDown. It is
        // replaced, not extended, which keeps any opener installed on the machine from being
        // found.
        saved_path = qgetenv("PATH");
        std::filesystem::create_directories(home() / "bin");
        qputenv("PATH", QFile::encodeName(path_text(home() / "bin")));
    }
    void TearDown() override {
        qputenv("PATH", saved_path);
        ConversionTest::TearDown();
    }

    // Puts an opener on PATH that runs the shell commands `body`.
    void write_opener(const std::string& body) const {
        const std::filesystem::path script = home() / "bin" / "xdg-open";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is made executable and run. With PATH replaced, a body can use shell built-ins
        // or absolute paths only.
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    // Waits until the window watches no opener any more.
    bool wait_for_opener() const {
        // The window keeps each watched process as a child object named "opener"; none left means
        // that every exit has been dealt with.
        return wait_until(
            [this] { return window->findChildren<QProcess*>(QStringLiteral("opener")).isEmpty(); });
    }

    QByteArray saved_path;
};

TEST_F(OpenFolderTest, CreatesTheFolderAndOpensIt) {
    // Written whole under another name first, so that the file appears complete.
    const std::string opened_file = (home() / "opened").string();
    // The script writes its first argument to "opened.part" and renames that to "opened". The
    // rename is a single step, so waiting for the file to exist is enough to read it whole.
    write_opener(R"(printf '%s' "$1" > ")" + opened_file + R"(.part" && /bin/mv ")" + opened_file +
                 R"(.part" ")" + opened_file + "\"");
    set_entry("output_folder", QStringLiteral("~/deep/er"));
    press(QStringLiteral("Open Output Folder"));

    EXPECT_TRUE(std::filesystem::is_directory(home() / "deep" / "er"));
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(home() / "opened"); }));
    std::ifstream opened(home() / "opened");
    std::string argument;
    std::getline(opened, argument);
    EXPECT_EQ(argument, (home() / "deep" / "er").string());
    ASSERT_TRUE(wait_for_opener());
    EXPECT_TRUE(dialogs->boxes.empty());
}

// Whatever keeps the folder from opening, a box says so and names the folder in full, so that the
// user can go there by hand.
TEST_F(OpenFolderTest, EveryFailureNamesTheWholeFolder) {
    const struct {
        const char* name;
        const char* opener;  // the script's body, or none for no opener on PATH
        const char* folder;  // under the home folder
        const char* reason;
    } cases[] = {
        {"missing opener", nullptr, "out", "the program \"xdg-open\" was not found"},
        {"no handler", "exit 3", "out", "xdg-open exited with status 3"},
        {"killed", "kill -9 $$", "out", "xdg-open ended abnormally"},
        {"a file in the way", "exit 0", "file/sub", "Cannot create folder '"},
    };
    std::ofstream(home() / "file") << "not a folder";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's script, so that the row without an opener really has none.
        // Removing a file that does not exist is no error here.
        std::filesystem::remove(home() / "bin" / "xdg-open");
        if (c.opener != nullptr) {
            write_opener(c.opener);
        }
        dialogs->boxes.clear();
        set_entry("output_folder", path_text(home() / c.folder));
        press(QStringLiteral("Open Output Folder"));
        ASSERT_TRUE(wait_until([&] { return !dialogs->boxes.empty(); }));
        // The process must be gone before the next row, or its late exit could add a box to that
        // row.
        ASSERT_TRUE(wait_for_opener());
        ASSERT_EQ(dialogs->boxes.size(), 1u);
        EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Open Folder"));
        EXPECT_TRUE(dialogs->boxes[0].text.startsWith(QStringLiteral("Cannot open the folder '") +
                                                      path_text(home() / c.folder) +
                                                      QStringLiteral("': ")))
            << dialogs->boxes[0].text.toStdString();
        EXPECT_TRUE(dialogs->boxes[0].text.contains(QString::fromUtf8(c.reason)))
            << dialogs->boxes[0].text.toStdString();
    }
}

// A folder given relative to the working folder is named whole.
TEST_F(OpenFolderTest, RelativeFolderIsNamedWhole) {
    write_opener("exit 4");
    set_entry("output_folder", QStringLiteral("relative-out"));
    const std::filesystem::path before = std::filesystem::current_path();
    // The relative entry is resolved against the working folder, so home becomes current before
    // the press and the box must name "relative-out" below it.
    std::filesystem::current_path(home());
    press(QStringLiteral("Open Output Folder"));
    ASSERT_TRUE(wait_until([&] { return !dialogs->boxes.empty(); }));
    std::filesystem::current_path(before);
    EXPECT_EQ(dialogs->boxes[0].text, QStringLiteral("Cannot open the folder '") +
                                          path_text(home() / "relative-out") +
                                          QStringLiteral("': xdg-open exited with status 4"));
    EXPECT_TRUE(wait_for_opener());
}

}  // namespace
}  // namespace brimvane::testing
