// SVG sources in the window: dropped like other images, previewed at their intrinsic size, and
// shown in the kit view as each size is drawn from the vector.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QGraphicsPixmapItem>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "app/parts/qt_text.hpp"
#include "app/sources/kit_view.hpp"
#include "file_io.hpp"
#include "gui_test_support.hpp"
#include "svg_fixtures.hpp"
#include "temp_dir.hpp"

namespace brimvane::testing {
namespace {

// Checks SVG sources from end to end, first through a drop on the window and then through the kit
// view alone. The first test writes real files, sends one drop event holding all their URLs, and
// follows them to the source list, the status line and the preview pixmap. The second gives a view
// sizes and a source, waits for its signal, and compares each tile with a reference render of the
// same file.
TEST_F(WindowTest, DroppedVectorSourcesPreviewAtTheirIntrinsicSize) {
    test::write_file(home() / "wide.svg",
                     test::svg_document(R"(width="40" height="20")",
                                        R"(<rect width="40" height="20" fill="#ff0000"/>)"));
    test::write_file(home() / "mark.SVGZ", test::gzipped(test::svg_logo()));
    // The content is the same valid drawing as in the compressed file, so only the suffix can keep
    // this one out: three URLs go in, two rows come out.
    test::write_file(home() / "mark.svgx", test::svg_logo());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path_text(home() / "wide.svg")),
                  QUrl::fromLocalFile(path_text(home() / "mark.SVGZ")),
                  QUrl::fromLocalFile(path_text(home() / "mark.svgx"))});
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // QWidget's event() is protected but QObject's is public, so the cast gives access while
    // virtual dispatch still reaches the window's handler.
    static_cast<QObject&>(*window).event(&drop);

    ASSERT_EQ(source_list().count(), 2);
    EXPECT_EQ(path_from(source_list().item(1)->text()), home() / "mark.SVGZ");
    EXPECT_EQ(status(), QStringLiteral("2 source image(s) loaded."));
    wait_for_preview();
    const auto* item = dynamic_cast<const QGraphicsPixmapItem*>(preview_item());
    ASSERT_NE(item, nullptr) << preview_text().toStdString();
    EXPECT_EQ(item->pixmap().size(), QSize(40, 20));
    EXPECT_EQ(item->pixmap().toImage().pixelColor(20, 10), QColor(255, 0, 0));
}

// Each tile is what librsvg's own tool draws at that size, not a scaled larger drawing.
TEST(KitViewOfAVector, EachSizeIsDrawnFromTheVector) {
    const test::TempDir folder;
    const std::filesystem::path logo = folder / "logo.svg";
    test::write_file(logo, test::svg_logo());
    KitView view;
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The spy must exist before the source is set, or a signal emitted early would be missed.
    QSignalSpy shown(&view, &KitView::shown);
    view.set_sizes(QStringLiteral("16 32 48"));
    view.set_source(logo);
    ASSERT_TRUE(wait_until([&] { return shown.count() >= 1; }));
    ASSERT_EQ(view.message(), QString());
    ASSERT_EQ(view.tiles().size(), 3U);
    for (const KitView::Tile& tile : view.tiles()) {
        const Image reference = test::rsvg_reference(logo, tile.size, tile.size);
        // This QImage only borrows the reference's buffer, at four bytes a pixel (64 a row for
        // size 16); copy() gives it pixels of its own.
        const QImage expected = QImage(reference.pixels.data(), reference.width, reference.height,
                                       qsizetype(reference.width) * 4, QImage::Format_RGBA8888)
                                    .copy();
        EXPECT_TRUE(tile.image.convertToFormat(QImage::Format_RGBA8888) == expected)
            << "size " << tile.size;
    }
}

}  // namespace
}  // namespace brimvane::testing
