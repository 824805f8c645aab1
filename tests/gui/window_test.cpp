// The main window: its defaults, the preset chooser, and how the layout shares extra space.
#include <fstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

#include "gui_test_support.hpp"
#include "preview_canvas.hpp"
#include "progress_bar.hpp"
#include "qt_text.hpp"
#include "theme.hpp"

#include <QTest>

namespace brimvane::testing {
namespace {

using WindowDefaultsTest = WindowTest;

QStringList items(const QComboBox& combo) {
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i) {
        texts << combo.itemText(i);
    }
    return texts;
}

TEST_F(WindowDefaultsTest, FreshWindowShowsTheDefaults) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("HollowStar Brimvane 1.0"));
    EXPECT_EQ(window->size(), QSize(1180, 780));  // on a 1920 x 1080 screen
    EXPECT_EQ(window->minimumSize(), QSize(980, 680));

    EXPECT_EQ(window->preset_combo->currentText(), QStringLiteral("Full Development Pack"));
    EXPECT_FALSE(window->preset_combo->isEditable());
    EXPECT_EQ(window->sizes_var.get(), QStringLiteral("32, 64, 128, 256, 512, 800, 1024"));
    for (const char* text : {"PNG", "ICO", "SVG"}) {
        EXPECT_TRUE(find_by_text<QCheckBox>(*window, QString::fromLatin1(text)).isChecked())
            << text;
    }
    QComboBox& fit = fit_combo(*window);
    EXPECT_EQ(items(fit), QStringList({"contain", "cover", "stretch"}));
    EXPECT_EQ(fit.currentText(), QStringLiteral("contain"));
    EXPECT_FALSE(fit.isEditable());
    EXPECT_EQ(window->background_var.get(), QStringLiteral("transparent"));
    EXPECT_EQ(path_from(window->output_var.get()), home() / "Brimvane Output");
    EXPECT_TRUE(find_by_text<QRadioButton>(*window, QStringLiteral("Fixed name")).isChecked());
    EXPECT_EQ(window->name_var.get(), QStringLiteral("icon"));
    EXPECT_TRUE(find_by_text<QCheckBox>(
                    *window, QStringLiteral("Organize files into PNG / ICO / SVG folders"))
                    .isChecked());
    EXPECT_TRUE(
        find_by_text<QCheckBox>(*window, QStringLiteral("Overwrite files with matching names"))
            .isChecked());
    EXPECT_EQ(window->file_list->count(), 0);
    EXPECT_FALSE(window->progress->is_running());

    // The status line shows the loaded preset's description, not the first greeting.
    EXPECT_EQ(window->status_var.get(),
              QStringLiteral("Complete software and web development icon kit."));
    find_by_text<QLabel>(*window, window->status_var.get());

    // The preview's message stands centred, offsets rounded down, with nothing to scroll.
    EXPECT_EQ(preview_text(), QStringLiteral("No image selected"));
    const QRect box = window->preview_item->sceneBoundingRect().toAlignedRect();
    const PreviewCanvas& canvas = *window->preview;
    EXPECT_EQ(box.left(), (canvas.canvas_width() - box.width()) / 2);
    EXPECT_EQ(box.top(), (canvas.canvas_height() - box.height()) / 2);
    EXPECT_EQ(canvas.scroll_region(), QRect(0, 0, canvas.canvas_width(), canvas.canvas_height()));
}

TEST_F(WindowDefaultsTest, HeaderAndHeadingsKeepTheirTextsAndFonts) {
    QLabel& title = find_by_text<QLabel>(*window, QStringLiteral("Brimvane"));
    EXPECT_EQ(title.font().pointSize(), 20);
    EXPECT_TRUE(title.font().bold());
    const QString subtitle = QString::fromUtf8("HollowStar icon kit forge  \u2022  Version 1.0");
    EXPECT_TRUE(find_by_text<QLabel>(*window, subtitle).font().bold());
    for (const char* text : {"SOURCE IMAGES", "ICON KIT PROFILE", "OUTPUT & BATCH NAMING"}) {
        const QFont font = find_by_text<QLabel>(*window, QString::fromLatin1(text)).font();
        EXPECT_EQ(font.pointSize(), 11) << text;
        EXPECT_TRUE(font.bold()) << text;
    }
    EXPECT_FALSE(find_by_text<QLabel>(*window, QStringLiteral("Sizes")).font().bold());
}

TEST_F(WindowDefaultsTest, BoundValuesAndWidgetsFollowEachOther) {
    QLineEdit& name = find_by_text<QLineEdit>(*window, QStringLiteral("icon"));
    name.setText(QStringLiteral("logo"));
    EXPECT_EQ(window->name_var.get(), QStringLiteral("logo"));
    QLineEdit& background = find_by_text<QLineEdit>(*window, QStringLiteral("transparent"));
    window->background_var.set(QStringLiteral("#102030"));
    EXPECT_EQ(background.text(), QStringLiteral("#102030"));

    find_by_text<QRadioButton>(*window, QStringLiteral("Fixed name + sequence")).click();
    EXPECT_EQ(window->naming_var.get(), QStringLiteral("sequence"));
    window->naming_var.set(QStringLiteral("source"));
    EXPECT_TRUE(
        find_by_text<QRadioButton>(*window, QStringLiteral("Use source filename")).isChecked());
    // The name entry stays editable in every naming mode.
    EXPECT_TRUE(name.isEnabled());
    EXPECT_FALSE(name.isReadOnly());

    find_by_text<QCheckBox>(*window, QStringLiteral("ICO")).click();
    EXPECT_FALSE(window->format_vars[1].flag.get());
    window->status_var.set(QStringLiteral("Something new"));
    find_by_text<QLabel>(*window, QStringLiteral("Something new"));
}

// A user's pick in the chooser fills sizes, switches and status line, and nothing else.
TEST_F(WindowDefaultsTest, PickingAPresetFillsTheForm) {
    QComboBox& combo = *window->preset_combo;
    EXPECT_EQ(items(combo), QStringList({"Full Development Pack", "Web Pack", "Application Pack"}));
    window->name_var.set(QStringLiteral("kept"));
    window->fit_var.set(QStringLiteral("cover"));

    const int index = combo.findText(QStringLiteral("Application Pack"));
    combo.setCurrentIndex(index);
    emit combo.activated(index);

    EXPECT_EQ(window->sizes_var.get(), QStringLiteral("32, 48, 64"));
    EXPECT_TRUE(window->format_vars[0].flag.get());
    EXPECT_TRUE(window->format_vars[1].flag.get());
    EXPECT_FALSE(window->format_vars[2].flag.get());
    EXPECT_FALSE(find_by_text<QCheckBox>(*window, QStringLiteral("SVG")).isChecked());
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Compact desktop application icon set."));
    EXPECT_EQ(window->name_var.get(), QStringLiteral("kept"));
    EXPECT_EQ(window->fit_var.get(), QStringLiteral("cover"));

    // Setting the chosen name from code loads nothing.
    window->preset_var.set(QStringLiteral("Web Pack"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("Web Pack"));
    EXPECT_EQ(window->sizes_var.get(), QStringLiteral("32, 48, 64"));
}

class HandEditedPresetTest : public WindowTest {
  protected:
    void open_window() override {
        std::filesystem::create_directories(preset_file().parent_path());
        std::ofstream(preset_file())
            << R"({"Empty": {"sizes": [], "formats": [], "description": "Nothing."}})";
        WindowTest::open_window();
    }
};

TEST_F(HandEditedPresetTest, PresetWithoutSizesOrFormatsEmptiesTheForm) {
    QComboBox& combo = *window->preset_combo;
    ASSERT_EQ(combo.itemText(3), QStringLiteral("Empty"));
    combo.setCurrentIndex(3);
    emit combo.activated(3);
    EXPECT_EQ(window->sizes_var.get(), QString());
    for (const FormatVar& format : window->format_vars) {
        EXPECT_FALSE(format.flag.get()) << format.id;
    }
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Nothing."));
}

// Extra width goes three parts left, two right, from the smallest width on; extra height two
// parts to the list, three to the preview; header and status bar keep their heights.
TEST_F(WindowDefaultsTest, GrowingTheWindowSharesTheSpaceByWeight) {
    QWidget& left = *window->findChild<QWidget*>(QStringLiteral("left"));
    QWidget& right = *window->findChild<QWidget*>(QStringLiteral("right"));
    QWidget& header = *window->findChild<QWidget*>(QStringLiteral("header"));
    QWidget& status = *window->findChild<QWidget*>(QStringLiteral("status"));
    const auto measure = [&](QSize size) {
        window->resize(size);
        EXPECT_TRUE(wait_until([&] { return left.window()->size() == size; }));
        QCoreApplication::processEvents();
        return std::array<int, 6>{
            left.width(),    right.width(),  window->file_list->height(), window->preview->height(),
            header.height(), status.height()};
    };
    auto before = measure(QSize(980, 680));
    for (const QSize size : {QSize(1080, 780), QSize(1180, 880), QSize(1380, 1080)}) {
        SCOPED_TRACE(size.width());
        const auto after = measure(size);
        const int wider = (after[0] + after[1]) - (before[0] + before[1]);
        EXPECT_NEAR(after[0] - before[0], wider * 3 / 5, 1);
        EXPECT_NEAR(after[1] - before[1], wider * 2 / 5, 1);
        const int taller = (after[2] + after[3]) - (before[2] + before[3]);
        EXPECT_NEAR(after[2] - before[2], taller * 2 / 5, 1);
        EXPECT_EQ(after[4], before[4]);
        EXPECT_EQ(after[5], before[5]);
        before = after;
    }
}

// Every control is in reach without scrolling at the first size and on a maximised 1366 x 768
// screen; at the smallest size only the form above the action bar scrolls, and nothing is cut
// or squeezed.
TEST_F(WindowDefaultsTest, EveryControlFitsOnCommonScreens) {
    const auto* scroller = window->findChild<QScrollArea*>(QStringLiteral("right_scroller"));
    ASSERT_NE(scroller, nullptr);
    for (const QSize size :
         {QSize(1180, 780), QSize(1366, 768 - TITLE_BAR_ALLOWANCE), QSize(980, 680)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        ASSERT_TRUE(wait_until([&] { return window->size() == size; }));
        QCoreApplication::processEvents();
        if (size.height() > 700) {
            EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0) << "the form scrolls";
        }
        for (const QString& text :
             {QStringLiteral("BRIMVANE"), QStringLiteral("Open Output Folder"),
              QStringLiteral("Add Images"), QStringLiteral("Remove"), QStringLiteral("Clear"),
              QStringLiteral("Browse"), QStringLiteral("Save"), QStringLiteral("Delete")}) {
            const QPushButton& button = find_by_text<QPushButton>(*window, text);
            const QRect shown(button.mapTo(window.get(), QPoint(0, 0)), button.size());
            EXPECT_TRUE(window->rect().contains(shown)) << text.toStdString();
            EXPECT_TRUE(button.visibleRegion().boundingRect() == button.rect())
                << text.toStdString() << " is partly hidden";
            EXPECT_GE(button.width(), button.minimumSizeHint().width()) << text.toStdString();
        }
        const QLabel& heading = find_by_text<QLabel>(*window, QStringLiteral("SOURCE IMAGES"));
        EXPECT_GE(heading.width(), heading.sizeHint().width());
        const QWidget& right = *window->findChild<QWidget*>(QStringLiteral("right"));
        const QRect right_shown(right.mapTo(window.get(), QPoint(0, 0)), right.size());
        EXPECT_TRUE(window->rect().contains(right_shown));
        EXPECT_GE(scroller->width(), scroller->minimumSizeHint().width());
    }
}

// Both panels sit on the panel colour, around the headings and hints as well as between them.
TEST_F(WindowDefaultsTest, RightPanelIsPaintedLikeTheLeft) {
    const auto colour_at = [&](const char* name, QPoint point) {
        QWidget& panel = *window->findChild<QWidget*>(QString::fromLatin1(name));
        return window->grab().toImage().pixelColor(panel.mapTo(window.get(), point)).name();
    };
    const QString panel = theme_color("panel").name();
    EXPECT_EQ(colour_at("left", QPoint(6, 6)), panel);
    EXPECT_EQ(colour_at("right", QPoint(6, 6)), panel);
    const QLabel& hint = find_by_text<QLabel>(*window, QStringLiteral("Pixels, comma separated"));
    EXPECT_EQ(window->grab().toImage().pixelColor(hint.mapTo(window.get(), QPoint(1, 1))).name(),
              panel);
}

// Enter presses the button that has the focus, as the space bar does.
TEST_F(WindowDefaultsTest, EnterPressesTheFocusedButton) {
    QApplication::setActiveWindow(window.get());
    QPushButton& add = find_by_text<QPushButton>(*window, QStringLiteral("Add Images"));
    add.setFocus();
    ASSERT_TRUE(wait_until([&] { return add.hasFocus(); }));
    QTest::keyClick(&add, Qt::Key_Return);
    EXPECT_EQ(dialogs->last_title, QStringLiteral("Select images to Brimvane"));
}

// The window opens no larger than the screen leaves room for, keeping its usual sizes where
// it can.
TEST(WindowSizes, FitTheAvailableArea) {
    const struct {
        QSize available;
        QSize initial;
        QSize minimum;
    } cases[] = {
        {{1920, 1040}, {1180, 780}, {980, 680}},
        {{1366, 728}, {1180, 728}, {980, 680}},
        {{1280, 680}, {1180, 680}, {980, 680}},  // 1920 x 1080 at 150 %
        {{1024, 560}, {1024, 560}, {980, 560}},
    };
    for (const auto& c : cases) {
        const WindowSizes sizes = window_sizes(c.available);
        EXPECT_EQ(sizes.initial, c.initial) << c.available.width();
        EXPECT_EQ(sizes.minimum, c.minimum) << c.available.width();
    }
}

}  // namespace
}  // namespace brimvane::testing
