// Closing the window while a conversion runs, at several moments: before the worker has begun,
// while the first source is decoded and rendered, and between files. The window goes without
// showing a box, and every file left under a final name is complete; no temporary file stays.
// The run stops at its next check, so a close before the first file leaves no file at all.

// Before Qt, whose "signals" macro the image library's headers cannot take.
#include <vips/vips8>

#include <gtest/gtest.h>

#include <QObject>
#include <QPushButton>
#include <QString>

#include "app/parts/qt_text.hpp"
#include "app/sources/source_preview.hpp"
#include "faults_support.hpp"
#include "gui_test_support.hpp"

namespace brimvane::testing {
namespace {

class WindowClosedDuringRun : public WindowTest {};

TEST_F(WindowClosedDuringRun, LeavesOnlyCompleteFilesAndReportsNothing) {
    std::vector<std::filesystem::path> sources;
    for (int i = 1; i <= 2; ++i) {
        sources.push_back(home() / ("noise" + std::to_string(i) + ".png"));
        faults::write_file(sources.back(), faults::noise_image(700, 700, ".png", i));
    }
    // The n-th change of the status line closes the window: the first comes from the button
    // itself, before the worker starts; the second is the first source's "Processing" line.
    std::size_t files_left = 0;
    for (const int close_at : {1, 2, 4, 7}) {
        SCOPED_TRACE(close_at);
        if (!window) {
            open_window();
        }
        const std::filesystem::path out = home() / ("out" + std::to_string(close_at));
        add_sources(sources);
        set_entry("sizes", QStringLiteral("16, 64, 256, 700"));
        set_entry("output_folder", QString::fromStdString(out.string()));
        int changes = 0;
        QObject::connect(window.get(), &MainWindow::status_shown, window.get(), [&] {
            if (++changes == close_at) {
                window->close();
            }
        });
        press(QStringLiteral("BRIMVANE"));
        ASSERT_TRUE(wait_until([&] { return !window->isVisible(); }, 60000));
        window.reset();  // waits for the file being written, as closing the program does

        EXPECT_TRUE(dialogs->boxes.empty());
        EXPECT_EQ(faults::temporary_files_under(out), std::vector<std::string>{});
        if (close_at <= 2) {
            // The run stops before the first source's sizes are all rendered and encoded.
            EXPECT_EQ(faults::files_under(out), std::vector<std::string>{});
        }
        for (const std::string& file : faults::files_under(out)) {
            EXPECT_EQ(faults::incomplete_reason(out / file), "") << file;
            ++files_left;
        }
    }
    EXPECT_GT(files_left, 0U) << "every close came before the first file";
}

// The preview of a large progressive photo decodes every scan before its first row. Closing the
// window while it loads neither waits for it nor lets it run on: the window goes at once and the
// decode ends at the stop, posting nothing.
TEST_F(WindowClosedDuringRun, WhileThePreviewLoadsItsDecodeEnds) {
    const std::filesystem::path photo = home() / "photo.jpg";
    vips::VImage::xyz(6000, 4000)
        .extract_band(0)
        .cast(VIPS_FORMAT_UCHAR)
        .jpegsave(photo.c_str(), vips::VImage::option()->set("interlace", true));
    // Added as "Add Images" does, without waiting for the preview.
    dialogs->files.push_back(QStringList{path_text(photo)});
    find_by_text<QPushButton>(*window, QStringLiteral("Add Images")).click();
    ASSERT_TRUE(wait_until([] { return SourcePreview::decodes_running() == 1; }));
    window->close();
    window.reset();
    EXPECT_TRUE(wait_until([] { return SourcePreview::decodes_running() == 0; }));
    EXPECT_TRUE(dialogs->boxes.empty());
}

}  // namespace
}  // namespace brimvane::testing
