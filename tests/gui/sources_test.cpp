// The source list (adding, removing, clearing, dropping files) and the preview of a source.
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGraphicsPixmapItem>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "app/parts/qt_text.hpp"
#include "app/sources/dropped_sources.hpp"
#include "app/sources/preview_canvas.hpp"
#include "app/sources/source_panel.hpp"
#include "app/theme/theme.hpp"
#include "damaged_sources.hpp"
#include "gui_test_support.hpp"
#include "temp_dir.hpp"

namespace brimvane::testing {
namespace {

class SourcesTest : public WindowTest {
  protected:
    // Three small images and their paths.
    void SetUp() override {
        WindowTest::SetUp();
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            write_png(home() / name, 20 + int(images.size()) * 10, 10, Qt::red);
            images.push_back(home() / name);
        }
    }

    std::vector<std::filesystem::path> listed() const {
        std::vector<std::filesystem::path> rows;
        rows.reserve(source_list().count());
        for (int i = 0; i < source_list().count(); ++i) {
            rows.push_back(path_from(source_list().item(i)->text()));
        }
        EXPECT_EQ(rows, panel().sources()) << "the list and the sources went apart";
        return rows;
    }

    SourcePanel& panel() const { return find_by_name<SourcePanel>(*window, "left"); }

    // Whether the preview shows an image.
    bool shows_image() const {
        return dynamic_cast<const QGraphicsPixmapItem*>(preview_item()) != nullptr;
    }

    int selected_row() const {
        const auto rows = source_list().selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.front().row() : -1;
    }

    // The width of the image on show, or -1 when a message is shown.
    int previewed_width() const {
        const auto* item = dynamic_cast<const QGraphicsPixmapItem*>(preview_item());
        return item != nullptr ? item->pixmap().width() : -1;
    }

    void select(int row) {
        source_list().setCurrentRow(row);
        wait_for_preview();
    }

    std::vector<std::filesystem::path> images;
};

TEST_F(SourcesTest, AddingSkipsListedPathsAndSelectsTheFirstRow) {
    add_sources({images[1], images[0], images[1]});
    EXPECT_EQ(dialogs->last_title, QStringLiteral("Select images to Brimvane"));
    EXPECT_EQ(
        dialogs->last_filters,
        QStringList({"Supported images (*.bmp *.gif *.ico *.jpeg *.jpg *.png *.svg *.svgz *.tif "
                     "*.tiff *.webp)",
                     "All files (*)"}));
    EXPECT_EQ(listed(), (std::vector{images[1], images[0]}));
    EXPECT_EQ(selected_row(), 0);
    EXPECT_EQ(previewed_width(), 30);
    EXPECT_EQ(status(), QStringLiteral("2 source image(s) loaded."));

    // Only new paths are appended; the selection returns to row 0, not to the rows just added.
    select(1);
    add_sources({images[0], images[2], home() / "." / "c.png"});
    EXPECT_EQ(listed(), (std::vector{images[1], images[0], images[2], home() / "." / "c.png"}));
    EXPECT_EQ(selected_row(), 0);
    EXPECT_EQ(status(), QStringLiteral("4 source image(s) loaded."));

    // A cancelled dialog still selects and previews row 0 and rewrites the count.
    select(2);
    QComboBox& presets = find_by_name<QComboBox>(*window, "preset");
    emit presets.activated(presets.currentIndex());
    ASSERT_NE(status(), QStringLiteral("4 source image(s) loaded."));
    add_sources({});
    EXPECT_EQ(selected_row(), 0);
    EXPECT_EQ(previewed_width(), 30);
    EXPECT_EQ(status(), QStringLiteral("4 source image(s) loaded."));
}

TEST_F(SourcesTest, CancellingWithAnEmptyListChangesNothing) {
    const QString before = status();
    add_sources({});
    EXPECT_EQ(source_list().count(), 0);
    EXPECT_EQ(status(), before);
    EXPECT_EQ(preview_text(), QStringLiteral("No image selected"));
}

TEST_F(SourcesTest, RemovingSelectsTheNeighbourAndClearingShowsTheMessage) {
    add_sources(images);
    QComboBox& presets = find_by_name<QComboBox>(*window, "preset");
    emit presets.activated(presets.currentIndex());
    const QString before = status();

    source_list().clearSelection();
    panel().remove_selected();
    EXPECT_EQ(listed(), images) << "nothing selected, nothing removed";
    EXPECT_EQ(status(), before);

    select(1);
    press(QStringLiteral("Remove"));
    EXPECT_EQ(listed(), (std::vector{images[0], images[2]}));
    EXPECT_EQ(selected_row(), 1);
    EXPECT_EQ(previewed_width(), 40);
    EXPECT_EQ(status(), QStringLiteral("2 source image(s) loaded."));

    // The Delete key in the list removes like the button; the last row's neighbour is the new
    // last row.
    source_list().setFocus();
    QTest::keyClick(&source_list(), Qt::Key_Delete);
    wait_for_preview();
    EXPECT_EQ(listed(), (std::vector{images[0]}));
    EXPECT_EQ(selected_row(), 0);
    EXPECT_EQ(previewed_width(), 20);
    EXPECT_EQ(status(), QStringLiteral("1 source image(s) loaded."));

    press(QStringLiteral("Remove"));
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(preview_text(), QStringLiteral("No image selected"));
    EXPECT_FALSE(shows_image());
    EXPECT_EQ(status(), QStringLiteral("0 source image(s) loaded."));

    add_sources(images);
    press(QStringLiteral("Clear"));
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(preview_text(), QStringLiteral("No image selected"));
    EXPECT_FALSE(shows_image());
    EXPECT_EQ(status(), QStringLiteral("0 source image(s) loaded."));
}

// The preview never scales: one image pixel per device pixel on any screen scale (the suite
// runs this once more on a screen at 150 %).
TEST_F(SourcesTest, PreviewShowsOneImagePixelPerDevicePixel) {
    const std::filesystem::path square = home() / "square.png";
    write_png(square, 256, 256, Qt::green);
    add_sources({square});
    const auto* item = dynamic_cast<const QGraphicsPixmapItem*>(preview_item());
    ASSERT_NE(item, nullptr);
    const qreal ratio = preview().devicePixelRatioF();
    EXPECT_EQ(ratio, qEnvironmentVariableIsSet("BRIMVANE_TEST_DPR") ? 1.5 : 1.0);
    EXPECT_DOUBLE_EQ(item->boundingRect().width() * ratio, 256.0);
    EXPECT_DOUBLE_EQ(item->boundingRect().height() * ratio, 256.0);
}

// A small frame far out on a large screen is shown where it lies on an empty rectangle of the
// screen's size, scrollable like the whole picture, without the transparent rest's pixels (at
// 30000x20000 they alone would be 2.4 GB).
TEST_F(SourcesTest, FrameOnALargeScreenShowsInPlaceWithoutTheScreensPixels) {
    std::ofstream(home() / "far.gif", std::ios::binary)
        << test::gif_frame_on_screen(30000, 20000, 29000, 19000, 3, 2);
    add_sources({home() / "far.gif"});
    ASSERT_TRUE(wait_until([&] { return preview_item()->childItems().size() == 1; }))
        << preview_text().toStdString();
    const qreal ratio = preview().devicePixelRatioF();
    EXPECT_EQ(preview_item()->boundingRect(), QRectF(0, 0, 30000 / ratio, 20000 / ratio));
    EXPECT_EQ(preview().scroll_region(), preview_item()->boundingRect().toAlignedRect());
    const auto* frame = dynamic_cast<const QGraphicsPixmapItem*>(preview_item()->childItems()[0]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->pixmap().size(), QSize(3, 2));
    EXPECT_EQ(frame->pos(), QPointF(29000 / ratio, 19000 / ratio));
    EXPECT_EQ(frame->pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));
}

// A long path keeps its file name in sight: the row elides in the middle and shows the whole
// path as its tool tip, with no sideways scrolling.
TEST_F(SourcesTest, LongPathsElideInTheMiddle) {
    const std::filesystem::path deep = home() / std::string(110, 'd') / "logo_final.png";
    std::filesystem::create_directories(deep.parent_path());
    write_png(deep, 8, 8, Qt::red);
    add_sources({deep});
    QListWidget& list = source_list();
    EXPECT_EQ(list.item(0)->toolTip(), path_text(deep));
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(list.visualItemRect(list.item(0)).width(), list.viewport()->width());
    EXPECT_EQ(list.textElideMode(), Qt::ElideMiddle);
}

// Photos decode off the UI thread: "Loading..." shows meanwhile, and a result that a newer
// selection overtook is dropped.
TEST_F(SourcesTest, PreviewLoadsInTheBackgroundAndKeepsTheLatestSelection) {
    const std::filesystem::path big = home() / "big.png";
    write_png(big, 2500, 1800, Qt::blue);
    dialogs->files.push_back({path_text(big), path_text(images[0])});
    find_by_text<QPushButton>(*window, QStringLiteral("Add Images")).click();
    EXPECT_EQ(preview_text(), QStringLiteral("Loading..."));
    source_list().setCurrentRow(1);  // before the big one is decoded
    wait_for_preview();
    // Decodes run one at a time in request order, so the big one's result has come and gone.
    EXPECT_EQ(previewed_width(), 20);
}

TEST_F(SourcesTest, SmallImageIsCentredAndLargeOneScrolls) {
    write_png(home() / "small.png", 31, 21, Qt::blue);
    write_png(home() / "large.png", 3000, 2000, Qt::green);
    add_sources({home() / "small.png", home() / "large.png"});

    PreviewCanvas& canvas = preview();
    // Centring follows the canvas's size once the events of a change are through.
    const auto centred = [&] {
        return preview_item()->pos() == QPointF(std::floor((canvas.canvas_width() - 31) / 2.0),
                                                std::floor((canvas.canvas_height() - 21) / 2.0));
    };
    const auto expect_centred = [&] {
        ASSERT_TRUE(wait_until(centred)) << preview_item()->pos().x();
        EXPECT_EQ(canvas.scroll_region(),
                  QRect(0, 0, canvas.canvas_width(), canvas.canvas_height()));
        EXPECT_EQ(canvas.horizontalScrollBar()->maximum(), 0);
    };
    expect_centred();
    const int narrow_width = canvas.canvas_width();
    window->resize(1300, 850);
    ASSERT_TRUE(wait_until([&] { return canvas.canvas_width() > narrow_width; }));
    expect_centred();

    select(1);
    ASSERT_TRUE(wait_until([&] { return canvas.scroll_region() == QRect(0, 0, 3000, 2000); }));
    EXPECT_EQ(preview_item()->pos(), QPointF(0, 0));
    EXPECT_EQ(canvas.scroll_region(), QRect(0, 0, 3000, 2000));
    EXPECT_EQ(canvas.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(canvas.verticalScrollBar()->value(), 0);
    EXPECT_EQ(canvas.horizontalScrollBar()->maximum(), 3000 - canvas.canvas_width());
    EXPECT_EQ(canvas.verticalScrollBar()->maximum(), 2000 - canvas.canvas_height());
    EXPECT_EQ(canvas.horizontalScrollBar()->singleStep(), 12);
}

// Whether row `row` is marked as a file that cannot be read, and with which reason.
QString marked_reason(const QListWidget& list, int row) {
    const QListWidgetItem& item = *list.item(row);
    const bool marked = item.foreground().color() == theme_palette().danger;
    EXPECT_EQ(!item.icon().isNull(), marked) << row;
    QString reason = item.data(Qt::AccessibleDescriptionRole).toString();
    EXPECT_EQ(marked, !reason.isEmpty()) << row;
    EXPECT_EQ(item.toolTip(), reason.isEmpty() ? item.text() : item.text() + '\n' + reason);
    return reason;
}

TEST_F(SourcesTest, UnreadableSourceShowsWhyAndTheNextPreviewsNormally) {
    std::ofstream(home() / "broken.png") << "not an image at all";
    // A readable image under "All files", with an extension the conversion does not accept.
    std::filesystem::copy_file(images[0], home() / "picture.data");
    add_sources({home() / "broken.png", home() / "missing.png", home() / "picture.data"});

    for (int row : {0, 1}) {
        select(row);
        const QStringList lines = preview_text().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << preview_text().toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Preview unavailable"));
        EXPECT_FALSE(lines[1].isEmpty());
        EXPECT_FALSE(shows_image());
        EXPECT_EQ(selected_row(), row);
        // Its row is marked with the same reason once the preview has found it.
        EXPECT_EQ(marked_reason(source_list(), row), lines[1]);
    }
    select(2);
    EXPECT_EQ(previewed_width(), 20);
    EXPECT_EQ(panel().sources().size(), 3u);
    EXPECT_EQ(marked_reason(source_list(), 2), QString());
    // A file mended since is unmarked when it is read again.
    std::filesystem::copy_file(images[1], home() / "broken.png",
                               std::filesystem::copy_options::overwrite_existing);
    select(0);
    EXPECT_TRUE(shows_image());
    EXPECT_EQ(marked_reason(source_list(), 0), QString());
    EXPECT_FALSE(marked_reason(source_list(), 1).isEmpty());
}

// A reason wider than the canvas wraps within it, between words where it can, and stays centred
// and whole while the window changes size.
TEST_F(SourcesTest, LongPreviewMessageWrapsWithinTheCanvas) {
    const std::filesystem::path folder =
        home() / std::string(120, 'd') / "with spaces in the middle" / std::string(90, 'e');
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "notes.png") << "not an image at all";
    add_sources({folder / "notes.png"});
    ASSERT_TRUE(preview_text().startsWith(QStringLiteral("Preview unavailable\n")));
    for (const int width : {1180, 980}) {
        SCOPED_TRACE(width);
        window->resize(width, 780);
        ASSERT_TRUE(wait_until([&] { return window->width() == width; }));
        QCoreApplication::processEvents();
        const QRect box = preview_item()->sceneBoundingRect().toAlignedRect();
        EXPECT_GE(box.left(), 0);
        EXPECT_LE(box.right(), preview().canvas_width() - 1);
        EXPECT_GT(box.height(), 3 * preview().fontMetrics().height()) << "not wrapped";
        EXPECT_EQ(preview().scroll_region().width(), preview().canvas_width());
        EXPECT_NEAR(box.left(), preview().canvas_width() - 1 - box.right(), 1) << "not centred";
    }
}

// At every window size (on a screen at 100 % and, in the suite's second run, 150 %) the list shows
// whole rows only, at the top and scrolled to the end.
TEST_F(SourcesTest, ListShowsWholeRowsAtEverySize) {
    std::vector<std::filesystem::path> many;
    for (int i = 0; i < 14; ++i) {
        many.push_back(home() / ("image" + std::to_string(i) + ".png"));
        std::filesystem::copy_file(images[0], many.back());
    }
    add_sources(many);
    QListWidget& list = source_list();
    const auto rows_are_whole = [&] {
        const QRect shown = list.viewport()->rect();
        for (int i = 0; i < list.count(); ++i) {
            const QRect row = list.visualItemRect(list.item(i));
            EXPECT_TRUE(shown.contains(row) || !shown.intersects(row))
                << "row " << i << " is cut at " << shown.bottom();
        }
    };
    for (const QSize size : {QSize(980, 680), QSize(1180, 780), QSize(1366, 728), QSize(1500, 853),
                             QSize(1920, 1040)}) {
        SCOPED_TRACE(size.height());
        window->resize(size);
        ASSERT_TRUE(wait_until([&] { return window->size() == size; }));
        QCoreApplication::processEvents();
        ASSERT_GT(list.viewport()->height(), list.sizeHintForRow(0));
        rows_are_whole();
        list.scrollToBottom();
        rows_are_whole();
        list.scrollToTop();
    }
}

// Sends a drag of `items` over the window, then drops it unless `drop` is false; returns whether
// the pointer promised to accept it.
bool drag_over(QWidget& window, const std::vector<std::filesystem::path>& items, bool drop = true) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::filesystem::path& item : items) {
        urls << QUrl::fromLocalFile(path_text(item));
    }
    data.setUrls(urls);
    // Straight to the window's handlers: the application delivers drags only during a real one.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(window).event(&enter);
    if (drop) {
        QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                           Qt::NoModifier);
        static_cast<QObject&>(window).event(&dropped);
    }
    return enter.isAccepted();
}

// A dropped folder adds the images directly inside it, sorted by name, where it was dropped;
// its subfolders and other files stay out.
TEST_F(SourcesTest, DroppedFolderAddsItsImagesByName) {
    const std::filesystem::path folder = home() / "logos";
    std::filesystem::create_directories(folder / "deeper");
    for (const char* name : {"zeta.png", "Alpha.PNG", "mid.gif", "deeper/inner.png"}) {
        write_png(folder / name, 8, 8, Qt::blue);
    }
    std::ofstream(folder / "readme.txt") << "text";
    EXPECT_TRUE(drag_over(*window, {images[2], folder, images[0]}));
    EXPECT_EQ(listed(), (std::vector{images[2], folder / "Alpha.PNG", folder / "mid.gif",
                                     folder / "zeta.png", images[0]}));
    EXPECT_EQ(status(), QStringLiteral("5 source image(s) loaded."));
}

// A drop of which nothing can be used is refused, by the pointer and in the status line, and
// changes nothing else.
TEST_F(SourcesTest, DropOfNothingUsableSaysSo) {
    add_sources({images[0]});
    const std::filesystem::path empty = home() / "empty";
    std::filesystem::create_directories(empty / "sub");
    write_png(empty / "sub" / "deep.png", 8, 8, Qt::blue);
    std::ofstream(home() / "notes.txt") << "text";
    for (const auto& items : {std::vector{home() / "notes.txt"}, std::vector{empty},
                              std::vector{home() / "missing.png", home() / "notes.txt"}}) {
        SCOPED_TRACE(items.front().string());
        EXPECT_FALSE(drag_over(*window, items));
        EXPECT_EQ(status(), QStringLiteral("No supported images in the dropped items."));
        EXPECT_EQ(listed(), std::vector{images[0]});
    }
}

// A drop that holds more images than a list should take adds the first ones and says so.
TEST(DroppedSources, StopAtTheLimit) {
    const brimvane::test::TempDir scratch;
    for (const char* name : {"c.png", "a.png", "b.png"}) {
        write_png(scratch.path() / name, 4, 4, Qt::red);
    }
    const DroppedSources two = dropped_sources({scratch.path()}, 2);
    EXPECT_EQ(two.images, (std::vector{scratch.path() / "a.png", scratch.path() / "b.png"}));
    EXPECT_TRUE(two.cut_short);
    EXPECT_FALSE(dropped_sources({scratch.path()}, 3).cut_short);
    // A folder holds images as far as the drag looks into it; beyond that it may.
    std::filesystem::create_directories(scratch.path() / "many");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        std::ofstream(scratch.path() / "many" / name) << "text";
    }
    EXPECT_FALSE(holds_images({scratch.path() / "many"}, 3));
    EXPECT_TRUE(holds_images({scratch.path() / "many"}, 2));
}

TEST_F(SourcesTest, DroppedImagesAreAddedLikeChosenOnes) {
    std::ofstream(home() / "notes.txt") << "text";
    add_sources({images[0]});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path_text(images[0])),
                  QUrl::fromLocalFile(path_text(images[1])),
                  QUrl::fromLocalFile(path_text(home() / "notes.txt")),
                  QUrl::fromLocalFile(path_text(images[1]))});
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's handler: the application delivers drops only during a real drag.
    static_cast<QObject&>(*window).event(&drop);

    EXPECT_EQ(listed(), (std::vector{images[0], images[1]}));
    EXPECT_EQ(selected_row(), 0);
    EXPECT_EQ(status(), QStringLiteral("2 source image(s) loaded."));
}

}  // namespace
}  // namespace brimvane::testing
