// The kit view: the engine's renderings of one source at the form's sizes side by side at one
// image pixel per device pixel, re-rendered off the UI thread after edits settle.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/parts/qt_text.hpp"
#include "app/sources/kit_view.hpp"
#include "app/sources/preview_canvas.hpp"
#include "app/theme/theme.hpp"
#include "brimvane/kit_preview.hpp"
#include "brimvane/kit_settings.hpp"
#include "gui_test_support.hpp"

namespace brimvane::testing {
namespace {

namespace fs = std::filesystem;

// A wide logo: transparent around a shaded disc with a hard-edged bar, so that every fit mode
// and every background gives different pixels.
void write_logo(const fs::path& path, int width, int height, const char* format = "PNG") {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, width, height);
    shade.setColorAt(0, QColor(220, 24, 38));
    shade.setColorAt(1, QColor(37, 51, 66, 160));
    painter.setBrush(shade);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(width * 0.1, height * 0.05, width * 0.8, height * 0.9));
    painter.fillRect(QRectF(width * 0.45, 0, width * 0.1, height), QColor(69, 181, 120));
    painter.end();
    ASSERT_TRUE(image.save(path_text(path), format)) << path;
}

QImage as_qimage(const Image& image) {
    return QImage(image.pixels.data(), image.width, image.height, qsizetype(image.width) * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

// Scratch folder for the view tests.
class KitFolderTest : public ::testing::Test {
  protected:
    fs::path folder() const { return path_from(scratch_.path()); }

  private:
    QTemporaryDir scratch_;
};

class KitViewTest : public KitFolderTest {
  protected:
    void SetUp() override {
        view.resize(900, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Waits for the next state the view shows; false when none came.
    bool wait_shown(QSignalSpy& spy, int count = 1) {
        return wait_until([&] { return spy.count() >= count; });
    }

    // Waits until no rendering is under way and every result has reached the view.
    bool wait_idle() {
        return wait_until([this] { return !view.rendering(); });
    }

    std::vector<int> shown_sizes() const {
        std::vector<int> sizes;
        for (const KitView::Tile& tile : view.tiles()) {
            sizes.push_back(tile.size);
        }
        return sizes;
    }

    KitView view;
};

// What the screen shows inside each tile is the engine's rendering (opaque over a background
// colour), copied: one image pixel per device pixel (the suite runs this once more on a screen
// at 150 %), nothing resampled.
TEST_F(KitViewTest, ShowsTheEnginesRenderingsPixelForPixel) {
    const fs::path source = folder() / "logo.png";
    write_logo(source, 400, 300);
    QSignalSpy shown(&view, &KitView::shown);
    view.set_sizes(QStringLiteral("48, 16 32"));
    view.set_background(QStringLiteral("#204060"));
    view.set_source(source);
    ASSERT_TRUE(wait_shown(shown));
    ASSERT_EQ(view.message(), QString());
    ASSERT_EQ(shown_sizes(), (std::vector<int>{16, 32, 48}));

    const KitPreview kit = render_kit(source, {16, 32, 48}, FitMode::contain, "#204060");
    const qreal ratio = view.devicePixelRatioF();
    EXPECT_EQ(ratio, qEnvironmentVariableIsSet("BRIMVANE_TEST_DPR") ? 1.5 : 1.0);
    const QImage screen = view.sheet().grab().toImage();
    EXPECT_EQ(screen.width(), qRound(view.sheet().width() * ratio));
    for (std::size_t i = 0; i < kit.renderings.size(); ++i) {
        const QImage expected = as_qimage(kit.renderings[i]);
        const KitView::Tile& tile = view.tiles()[i];
        EXPECT_TRUE(tile.image == expected);
        ASSERT_EQ(tile.device_rect.size(), QSize(tile.size, tile.size));
        const QImage on_screen =
            screen.copy(tile.device_rect).convertToFormat(QImage::Format_RGBA8888);
        EXPECT_TRUE(on_screen == expected) << "size " << tile.size;
    }
    // Side by side on one row, tops aligned, not overlapping.
    const auto& tiles = view.tiles();
    EXPECT_EQ(tiles[0].device_rect.top(), tiles[2].device_rect.top());
    EXPECT_LT(tiles[0].device_rect.right(), tiles[1].device_rect.left());
    EXPECT_LT(tiles[1].device_rect.right(), tiles[2].device_rect.left());
}

TEST_F(KitViewTest, TransparentPixelsShowTheCheckerboardAndRowsWrap) {
    const fs::path source = folder() / "logo.png";
    write_logo(source, 400, 100);
    QSignalSpy shown(&view, &KitView::shown);
    view.set_sizes(QStringLiteral("64, 256, 512, 600"));
    view.set_source(source);
    ASSERT_TRUE(wait_shown(shown));
    ASSERT_EQ(view.tiles().size(), 4U);
    const QImage screen = view.sheet().grab().toImage();
    // The top rows of a contained wide logo are transparent.
    const QRect top = view.tiles()[1].device_rect;
    std::set<QRgb> seen;
    for (int x = top.left(); x <= top.right(); ++x) {
        seen.insert(screen.pixel(x, top.top()));
    }
    EXPECT_EQ(seen,
              (std::set<QRgb>{theme_palette().panel_alt.rgb(), theme_palette().border.rgb()}));
    // 900 pixels do not hold 512 and 600 side by side: the larger one starts a new row below.
    const qreal ratio = view.devicePixelRatioF();
    EXPECT_LE(view.tiles()[2].device_rect.right(), qRound(view.viewport()->width() * ratio));
    EXPECT_GT(view.tiles()[3].device_rect.top(), view.tiles()[2].device_rect.bottom());
}

// In a view lower than the largest rendering, the small sizes beside it are in sight at once: rows
// align their tops and a new kit is shown from its top-left corner, wherever the last one was
// scrolled to.
TEST_F(KitViewTest, SmallSizesAreSeenFirstInALowView) {
    const fs::path first = folder() / "first.png";
    const fs::path second = folder() / "second.png";
    write_logo(first, 300, 300);
    write_logo(second, 200, 300);
    view.resize(700, 200);
    QSignalSpy shown(&view, &KitView::shown);
    view.set_sizes(QStringLiteral("16, 32, 256, 1024"));
    view.set_source(first);
    ASSERT_TRUE(wait_shown(shown));
    ASSERT_EQ(shown_sizes(), (std::vector<int>{16, 32, 256, 1024}));
    const qreal ratio = view.devicePixelRatioF();
    const QRect visible(QPoint(0, 0), view.viewport()->size() * ratio);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(visible.contains(view.tiles()[std::size_t(i)].device_rect))
            << view.tiles()[std::size_t(i)].size << " is out of sight";
    }
    EXPECT_EQ(view.tiles()[0].device_rect.top(), view.tiles()[2].device_rect.top());

    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    ASSERT_GT(view.verticalScrollBar()->value(), 0);
    view.set_source(second);
    ASSERT_TRUE(wait_shown(shown, 2));
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

// Typing renders once, after the edits settle; a result that a newer request overtook is
// dropped; a hidden view renders nothing until it is shown. The edits rest for as long as the test
// says (an hour until it lets them settle), so no step depends on how fast the machine is.
TEST_F(KitViewTest, RendersOnceEditsSettleAndKeepsTheLatest) {
    using std::chrono::milliseconds;
    const auto hold = [this] { view.set_settle_time(std::chrono::hours(1)); };
    const auto settle = [this] { view.set_settle_time(milliseconds(0)); };
    const fs::path big = folder() / "big.png";
    write_logo(big, 3000, 3000);
    QSignalSpy shown(&view, &KitView::shown);
    hold();
    view.set_source(big);
    for (const char* typed : {"1", "16", "16,", "16, 2", "16, 2048"}) {
        view.set_sizes(QString::fromLatin1(typed));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(shown.count(), 0);
    // Overtake the rendering of 2048: once it has started, a new edit stops it and drops it.
    settle();
    QCoreApplication::processEvents();
    view.set_sizes(QStringLiteral("16, 24"));
    ASSERT_TRUE(wait_shown(shown));
    // Every rendering has reported back, the overtaken one too, were its result kept.
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(shown_sizes(), (std::vector<int>{16, 24}));

    // A rendering of the previous source that ends after the selection changed never shows.
    const fs::path small = folder() / "small.png";
    write_logo(small, 64, 64);
    const QImage small_16 =
        as_qimage(render_kit(small, {16}, FitMode::contain, "transparent").renderings[0]);
    const fs::path medium = folder() / "medium.png";
    write_logo(medium, 1000, 1000);
    view.set_source(medium);
    QCoreApplication::processEvents();
    QSignalSpy after_switch(&view, &KitView::shown);
    hold();
    view.set_source(small);
    // The rendering of the medium source, if it had started, has ended and been dropped.
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(view.message(), QStringLiteral("Loading..."));
    settle();
    ASSERT_TRUE(wait_shown(after_switch));
    ASSERT_EQ(shown_sizes(), (std::vector<int>{16, 24}));
    EXPECT_TRUE(view.tiles().front().image == small_16);

    QSignalSpy while_hidden(&view, &KitView::shown);
    view.hide();
    view.set_sizes(QStringLiteral("32"));
    // The settle time is zero: a hidden view that rendered would have started by now.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.rendering());
    EXPECT_EQ(while_hidden.count(), 0);
    view.show();
    ASSERT_TRUE(wait_shown(while_hidden));
    EXPECT_EQ(shown_sizes(), std::vector<int>{32});
}

// Invalid values say so in one plain line, in the engine's words; a source that cannot be read
// says so as the source preview does; the note names sizes too large to preview.
TEST_F(KitViewTest, SaysPlainlyWhatIsWrong) {
    const fs::path logo = folder() / "logo.png";
    write_logo(logo, 40, 40);
    const fs::path broken = folder() / "broken.png";
    {
        QFile file(path_text(broken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
    }
    struct Case {
        std::optional<fs::path> source;
        QString sizes;
        QString background;
        QString message;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "16", "transparent", "No image selected"},
        {logo, "16, abc", "transparent", "Invalid size 'abc': not a whole number."},
        {logo, " ", "transparent", "Enter at least one positive icon size."},
        {logo, "16", "#12", "Background must be 'transparent', #RRGGBB, or #RRGGBBAA."},
        {broken, "16", "transparent", "Preview unavailable\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        QSignalSpy shown(&view, &KitView::shown);
        QSignalSpy read(&view, &KitView::source_read);
        view.set_source(c.source);
        view.set_sizes(c.sizes);
        view.set_background(c.background);
        ASSERT_TRUE(wait_shown(shown));
        EXPECT_TRUE(view.message().startsWith(c.message)) << view.message().toStdString();
        EXPECT_TRUE(view.tiles().empty());
        // Only a source that was tried and not read is reported, with the reason shown.
        if (c.source == broken) {
            ASSERT_EQ(read.count(), 1);
            EXPECT_EQ(QStringLiteral("Preview unavailable\n") + read[0][1].toString(),
                      view.message());
        } else {
            EXPECT_EQ(read.count(), 0);
        }
    }
    QSignalSpy shown(&view, &KitView::shown);
    view.set_source(logo);
    view.set_sizes(QStringLiteral("16, 5000"));
    view.set_background(QStringLiteral("transparent"));
    ASSERT_TRUE(wait_shown(shown));
    EXPECT_EQ(shown_sizes(), std::vector<int>{16});
    EXPECT_TRUE(view.note().endsWith(QStringLiteral(": 5000"))) << view.note().toStdString();
}

// In the window: the source preview shows first and the "Kit" switch shows the kit of the
// selected source, which follows the selection and the form's sizes, fit and background.
class KitInWindowTest : public WindowTest {};

TEST_F(KitInWindowTest, KitFollowsTheSelectionAndTheForm) {
    KitView& kit = find_by_name<KitView>(*window, "kit_view");
    EXPECT_TRUE(preview().isVisible());
    EXPECT_FALSE(kit.isVisible());
    const fs::path logo = home() / "logo.png";
    write_logo(logo, 300, 200);
    add_sources({logo});
    QSignalSpy shown(&kit, &KitView::shown);
    find_by_name<QPushButton>(*window, "show_kit").click();
    EXPECT_TRUE(kit.isVisible());
    EXPECT_FALSE(preview().isVisible());
    ASSERT_TRUE(wait_until([&] { return shown.count() == 1; }));
    std::vector<int> sizes;
    for (const KitView::Tile& tile : kit.tiles()) {
        sizes.push_back(tile.size);
    }
    EXPECT_EQ(sizes, (std::vector<int>{32, 64, 128, 256, 512, 800, 1024}));

    set_entry("sizes", QStringLiteral("48, 16"));
    find_by_name<QComboBox>(*window, "fit").setCurrentText(QStringLiteral("cover"));
    set_entry("background", QStringLiteral("#102030"));
    ASSERT_TRUE(wait_until([&] { return shown.count() == 2; }));
    const KitPreview expected = render_kit(logo, {16, 48}, FitMode::cover, "#102030");
    ASSERT_EQ(kit.tiles().size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(kit.tiles()[i].image == as_qimage(expected.renderings[i]));
    }

    set_entry("sizes", QStringLiteral("16, x"));
    ASSERT_TRUE(wait_until([&] { return shown.count() == 3; }));
    EXPECT_EQ(kit.message(), QStringLiteral("Invalid size 'x': not a whole number."));
    find_by_name<QPushButton>(*window, "clear_sources").click();
    ASSERT_TRUE(wait_until([&] { return shown.count() == 4; }));
    EXPECT_EQ(kit.message(), QStringLiteral("No image selected"));

    find_by_name<QPushButton>(*window, "show_source").click();
    EXPECT_TRUE(preview().isVisible());
    EXPECT_FALSE(kit.isVisible());
}

}  // namespace
}  // namespace brimvane::testing
