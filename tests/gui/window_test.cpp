// The main window: its defaults, the preset chooser, and how the layout shares extra space.
#include <fstream>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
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
#include <QStyleOptionComboBox>
#include <QWheelEvent>

#include "app/parts/progress_bar.hpp"
#include "app/parts/qt_text.hpp"
#include "app/settings/settings_form.hpp"
#include "app/sources/preview_canvas.hpp"
#include "app/theme/theme.hpp"
#include "brimvane/errors.hpp"
#include "gui_test_support.hpp"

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

    EXPECT_EQ(find_by_name<QComboBox>(*window, "preset").currentText(),
              QStringLiteral("Full Development Pack"));
    EXPECT_FALSE(find_by_name<QComboBox>(*window, "preset").isEditable());
    EXPECT_EQ(entry("sizes").text(), QStringLiteral("32, 64, 128, 256, 512, 800, 1024"));
    for (const char* text : {"PNG", "ICO", "SVG"}) {
        EXPECT_TRUE(find_by_text<QCheckBox>(*window, QString::fromLatin1(text)).isChecked())
            << text;
    }
    QComboBox& fit = find_by_name<QComboBox>(*window, "fit");
    EXPECT_EQ(items(fit), QStringList({"contain", "cover", "stretch"}));
    EXPECT_EQ(fit.currentText(), QStringLiteral("contain"));
    EXPECT_FALSE(fit.isEditable());
    EXPECT_EQ(entry("background").text(), QStringLiteral("transparent"));
    EXPECT_EQ(path_from(entry("output_folder").text()), home() / "Brimvane Output");
    EXPECT_TRUE(find_by_text<QRadioButton>(*window, QStringLiteral("Fixed name")).isChecked());
    EXPECT_EQ(entry("name").text(), QStringLiteral("icon"));
    EXPECT_TRUE(find_by_text<QCheckBox>(
                    *window, QStringLiteral("Organize files into PNG / ICO / SVG folders"))
                    .isChecked());
    EXPECT_TRUE(
        find_by_text<QCheckBox>(*window, QStringLiteral("Overwrite files with matching names"))
            .isChecked());
    EXPECT_EQ(source_list().count(), 0);
    EXPECT_FALSE(progress_running());

    // The status line shows the loaded preset's description, not the first greeting.
    EXPECT_EQ(status(), QStringLiteral("Complete software and web development icon kit."));
    EXPECT_EQ(find_by_name<QLabel>(*window, "status_line").text(), status());

    // The preview's message stands centred, offsets rounded down, with nothing to scroll.
    EXPECT_EQ(preview_text(), QStringLiteral("No image selected"));
    const QRect box = preview_item()->sceneBoundingRect().toAlignedRect();
    const PreviewCanvas& canvas = preview();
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

// What a run reads for each source follows the widgets as they are edited.
TEST_F(WindowDefaultsTest, PerSourceSettingsFollowTheForm) {
    const SettingsForm& form = find_by_name<SettingsForm>(*window, "settings_form");
    int changes = 0;
    QObject::connect(&form, &SettingsForm::per_source_settings_changed, window.get(),
                     [&changes] { ++changes; });
    find_by_text<QLineEdit>(*window, QStringLiteral("icon")).setText(QStringLiteral("logo"));
    find_by_text<QLineEdit>(*window, QStringLiteral("transparent"))
        .setText(QStringLiteral("#102030"));
    find_by_text<QRadioButton>(*window, QStringLiteral("Fixed name + sequence")).click();
    find_by_name<QComboBox>(*window, "fit").setCurrentText(QStringLiteral("stretch"));
    find_by_name<QCheckBox>(*window, "organize").click();
    find_by_name<QCheckBox>(*window, "overwrite").click();
    EXPECT_GE(changes, 6);

    const KitSettings settings = form.per_source_settings();
    EXPECT_EQ(settings.name, "logo");
    EXPECT_EQ(settings.background, "#102030");
    EXPECT_EQ(settings.naming, NamingMode::sequence);
    EXPECT_EQ(settings.fit, FitMode::stretch);
    EXPECT_FALSE(settings.organize_by_format);
    EXPECT_FALSE(settings.overwrite);
    find_by_text<QRadioButton>(*window, QStringLiteral("Use source filename")).click();
    EXPECT_EQ(form.per_source_settings().naming, NamingMode::source);
    // The name entry stays editable in every naming mode.
    const QLineEdit& name = entry("name");
    EXPECT_TRUE(name.isEnabled());
    EXPECT_FALSE(name.isReadOnly());

    find_by_text<QCheckBox>(*window, QStringLiteral("ICO")).click();
    EXPECT_EQ(form.formats(), (std::vector<Format>{Format::png, Format::svg}));
    set_formats({});
    EXPECT_THAT([&] { (void)form.formats(); },
                ::testing::ThrowsMessage<InvalidValue>(
                    ::testing::StrEq("Select at least one output format.")));
}

// The fourth format's switch: after "SVG" in the same row and style, off with the built-in
// default preset, and counted like the others.
TEST_F(WindowDefaultsTest, IcnsSwitchFollowsSvgAndCountsAsAFormat) {
    const SettingsForm& form = find_by_name<SettingsForm>(*window, "settings_form");
    QCheckBox& svg = find_by_text<QCheckBox>(*window, QStringLiteral("SVG"));
    QCheckBox& icns = find_by_text<QCheckBox>(*window, QStringLiteral("ICNS"));
    EXPECT_EQ(icns.objectName(), QStringLiteral("format_icns"));
    EXPECT_EQ(icns.parentWidget(), svg.parentWidget());
    EXPECT_EQ(icns.property("role").toString(), QStringLiteral("check"));
    EXPECT_EQ(svg.property("role").toString(), QStringLiteral("check"));
    EXPECT_GT(icns.geometry().left(), svg.geometry().right());
    EXPECT_EQ(icns.geometry().top(), svg.geometry().top());
    EXPECT_FALSE(icns.isChecked());
    EXPECT_EQ(form.formats(), (std::vector<Format>{Format::png, Format::ico, Format::svg}));

    icns.click();
    EXPECT_EQ(form.formats(),
              (std::vector<Format>{Format::png, Format::ico, Format::svg, Format::icns}));
    set_formats({"icns"});
    EXPECT_EQ(form.run_settings().formats, std::vector<Format>{Format::icns});
    icns.click();
    EXPECT_THAT([&] { (void)form.formats(); },
                ::testing::ThrowsMessage<InvalidValue>(
                    ::testing::StrEq("Select at least one output format.")));
}

// A user's pick in the chooser fills sizes, switches and status line, and nothing else.
TEST_F(WindowDefaultsTest, PickingAPresetFillsTheForm) {
    QComboBox& combo = find_by_name<QComboBox>(*window, "preset");
    EXPECT_EQ(items(combo), QStringList({"Full Development Pack", "Web Pack", "Application Pack"}));
    set_entry("name", QStringLiteral("kept"));
    find_by_name<QComboBox>(*window, "fit").setCurrentText(QStringLiteral("cover"));

    const int index = combo.findText(QStringLiteral("Application Pack"));
    combo.setCurrentIndex(index);
    emit combo.activated(index);

    EXPECT_EQ(entry("sizes").text(), QStringLiteral("32, 48, 64"));
    EXPECT_TRUE(find_by_name<QCheckBox>(*window, "format_png").isChecked());
    EXPECT_TRUE(find_by_name<QCheckBox>(*window, "format_ico").isChecked());
    EXPECT_FALSE(find_by_name<QCheckBox>(*window, "format_svg").isChecked());
    EXPECT_FALSE(find_by_text<QCheckBox>(*window, QStringLiteral("SVG")).isChecked());
    EXPECT_EQ(status(), QStringLiteral("Compact desktop application icon set."));
    EXPECT_EQ(entry("name").text(), QStringLiteral("kept"));
    EXPECT_EQ(find_by_name<QComboBox>(*window, "fit").currentText(), QStringLiteral("cover"));

    // Choosing an entry from code loads nothing.
    combo.setCurrentIndex(combo.findText(QStringLiteral("Web Pack")));
    EXPECT_EQ(combo.currentText(), QStringLiteral("Web Pack"));
    EXPECT_EQ(entry("sizes").text(), QStringLiteral("32, 48, 64"));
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
    QComboBox& combo = find_by_name<QComboBox>(*window, "preset");
    ASSERT_EQ(combo.itemText(3), QStringLiteral("Empty"));
    combo.setCurrentIndex(3);
    emit combo.activated(3);
    EXPECT_EQ(entry("sizes").text(), QString());
    for (const char* name : {"format_png", "format_ico", "format_svg", "format_icns"}) {
        EXPECT_FALSE(find_by_name<QCheckBox>(*window, name).isChecked()) << name;
    }
    EXPECT_EQ(status(), QStringLiteral("Nothing."));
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
        return std::array<int, 6>{left.width(),       right.width(),   source_list().height(),
                                  preview().height(), header.height(), status.height()};
    };
    // From 780 pixels high on: below about 730 the preview keeps a third of the window's height
    // and the list gives up the rest (EverythingFitsOnSmallScreensAtHighScales).
    auto before = measure(QSize(980, 780));
    for (const QSize size : {QSize(1080, 880), QSize(1180, 980), QSize(1380, 1080)}) {
        SCOPED_TRACE(size.width());
        const auto after = measure(size);
        const int wider = (after[0] + after[1]) - (before[0] + before[1]);
        EXPECT_NEAR(after[0] - before[0], wider * 3 / 5.0, 1);
        EXPECT_NEAR(after[1] - before[1], wider * 2 / 5.0, 1);
        const int taller = (after[2] + after[3]) - (before[2] + before[3]);
        EXPECT_NEAR(after[2] - before[2], taller * 2 / 5.0, 1);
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

// On a small screen at a high scale (1366 x 768 at 1.5, 1920 x 1080 at 2, in logical pixels less
// a title bar) the whole window fits: the right panel with its scroll bar in sight, every button
// whole, the chooser's longest built-in name whole and the preview a third of the height.
TEST_F(WindowDefaultsTest, EverythingFitsOnSmallScreensAtHighScales) {
    const auto* scroller = window->findChild<QScrollArea*>(QStringLiteral("right_scroller"));
    ASSERT_NE(scroller, nullptr);
    for (const QSize available :
         {QSize(910, 512 - TITLE_BAR_ALLOWANCE - 1), QSize(960, 540 - TITLE_BAR_ALLOWANCE)}) {
        SCOPED_TRACE(available.width());
        const WindowSizes sizes = window_sizes(available);
        window->setMinimumSize(sizes.minimum);
        window->resize(sizes.initial);
        ASSERT_TRUE(wait_until([&] { return window->size() == sizes.initial; }));
        // The preview's share follows the height once the resize has been handled.
        EXPECT_TRUE(wait_until([&] {
            return QSize(available).expandedTo(window->minimumSizeHint()) == available;
        })) << "the layout needs "
            << window->minimumSizeHint().width() << "x" << window->minimumSizeHint().height();

        const QWidget& right = *window->findChild<QWidget*>(QStringLiteral("right"));
        EXPECT_TRUE(
            window->rect().contains(QRect(right.mapTo(window.get(), QPoint(0, 0)), right.size())));
        const QScrollBar& bar = *scroller->verticalScrollBar();
        ASSERT_GT(bar.maximum(), 0) << "the form fits without scrolling here";
        EXPECT_TRUE(bar.isVisible());
        EXPECT_TRUE(
            window->rect().contains(QRect(bar.mapTo(window.get(), QPoint(0, 0)), bar.size())));
        EXPECT_EQ(bar.visibleRegion().boundingRect(), bar.rect());
        for (const QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->isVisible() && !scroller->isAncestorOf(button)) {
                EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect())
                    << button->text().toStdString() << " is partly hidden";
            }
            EXPECT_GE(button->width(), button->sizeHint().width())
                << button->text().toStdString() << " is squeezed";
        }

        QComboBox& chooser = find_by_name<QComboBox>(*window, "preset");
        QStyleOptionComboBox option;
        option.initFrom(&chooser);
        option.editable = false;
        const QRect text_room = chooser.style()->subControlRect(
            QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &chooser);
        for (const auto& [name, preset] : default_presets()) {
            EXPECT_GE(text_room.width(), chooser.fontMetrics().horizontalAdvance(to_qstring(name)))
                << name;
        }

        EXPECT_GE(preview().height(), window->height() / 3);
        EXPECT_GE(source_list().height(), source_list().minimumHeight());
    }
}

// On a screen smaller still (1366 x 768 at 2), nothing is cut off at the window's edge: the panels
// scroll as a whole, and every button can be scrolled into sight.
TEST_F(WindowDefaultsTest, PanelsScrollWhereEvenTheSmallestLayoutDoesNotFit) {
    const QSize available(683, 384 - TITLE_BAR_ALLOWANCE);
    const WindowSizes sizes = window_sizes(available);
    window->setMinimumSize(sizes.minimum);
    window->resize(sizes.initial);
    ASSERT_TRUE(wait_until([&] { return window->size() == sizes.initial; }));
    EXPECT_TRUE(wait_until(
        [&] { return QSize(available).expandedTo(window->minimumSizeHint()) == available; }));
    auto* panels = window->findChild<QScrollArea*>(QStringLiteral("main_scroller"));
    ASSERT_NE(panels, nullptr);
    EXPECT_GT(panels->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(panels->horizontalScrollBar()->isVisible());
    for (const QString& text : {QStringLiteral("Clear"), QStringLiteral("Open Output Folder")}) {
        QPushButton& button = find_by_text<QPushButton>(*window, text);
        panels->ensureWidgetVisible(&button, 0, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(button.visibleRegion().boundingRect(), button.rect()) << text.toStdString();
    }
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
        EXPECT_GE(button->width(), button->sizeHint().width())
            << button->text().toStdString() << " is squeezed";
    }
}

// A wheel turn over a drop-down without focus changes nothing and is left for the scroll area
// around it (the toolkit offers an ignored turn to the parents; the Xvfb check sees the form
// scroll); with the focus it picks the next entry, as ever.
TEST_F(WindowDefaultsTest, WheelChangesOnlyAFocusedDropDown) {
    QApplication::setActiveWindow(window.get());
    const auto turn = [](QWidget& widget) {
        const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
        QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&widget, &wheel);
        return wheel.isAccepted();
    };
    for (const char* name : {"preset", "fit"}) {
        SCOPED_TRACE(name);
        QComboBox& combo = find_by_name<QComboBox>(*window, name);
        EXPECT_EQ(combo.focusPolicy(), Qt::StrongFocus) << "the wheel would give it the focus";
        entry("sizes").setFocus();
        ASSERT_TRUE(wait_until([&] { return entry("sizes").hasFocus(); }));
        const QString before = combo.currentText();
        const QString sizes = entry("sizes").text();
        EXPECT_FALSE(turn(combo)) << "the turn was taken";
        EXPECT_EQ(combo.currentText(), before);
        EXPECT_EQ(entry("sizes").text(), sizes);
        EXPECT_FALSE(combo.hasFocus());

        combo.setFocus();
        ASSERT_TRUE(wait_until([&] { return combo.hasFocus(); }));
        EXPECT_TRUE(turn(combo));
        EXPECT_NE(combo.currentText(), before);
    }
}

// A screen reader finds a name for every control a user can reach, reading the window through the
// toolkit's accessibility interfaces as it would.
TEST_F(WindowDefaultsTest, EveryControlHasAnAccessibleName) {
    const QSet<QAccessible::Role> controls = {
        QAccessible::PushButton, QAccessible::CheckBox,     QAccessible::RadioButton,
        QAccessible::ComboBox,   QAccessible::EditableText, QAccessible::List,
        QAccessible::SpinBox,    QAccessible::Slider,       QAccessible::ProgressBar,
        QAccessible::Dial,       QAccessible::ButtonMenu,   QAccessible::PageTab,
        QAccessible::ScrollBar};
    QStringList unnamed;
    int checked = 0;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (node == nullptr || node->state().invisible) {
            return;
        }
        const QWidget* widget = qobject_cast<const QWidget*>(node->object());
        // A view's drawing area, which hands its focus to the view, counts too: screen readers
        // list it as a control of its own.
        const bool focusable =
            widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible();
        if (controls.contains(node->role()) || focusable) {
            ++checked;
            if (node->text(QAccessible::Name).trimmed().isEmpty()) {
                unnamed << (widget != nullptr ? widget->objectName() : QString()) +
                               QStringLiteral(" (role %1)").arg(int(node->role()));
            }
        }
        for (int i = 0; i < node->childCount(); ++i) {
            walk(node->child(i));
        }
    };
    walk(QAccessible::queryAccessibleInterface(window.get()));
    EXPECT_GE(checked, 26);  // the Tab stops at least
    EXPECT_EQ(unnamed, QStringList());

    const auto interface_of = [&](const char* object) {
        return QAccessible::queryAccessibleInterface(
            window->findChild<QWidget*>(QString::fromLatin1(object)));
    };
    // Entries and lists are named; a drop-down (named by its current text on Linux) is labelled
    // by the label beside it, as a screen reader reads the pair.
    EXPECT_EQ(interface_of("sizes")->text(QAccessible::Name), QStringLiteral("Sizes"));
    EXPECT_EQ(interface_of("output_folder")->text(QAccessible::Name),
              QStringLiteral("Output folder"));
    EXPECT_EQ(interface_of("source_list")->text(QAccessible::Name),
              QStringLiteral("Source images"));
    for (const auto& [object, label] : {std::pair{"fit", "Fit"}, std::pair{"sizes", "Sizes"},
                                        std::pair{"background", "Background"}}) {
        QStringList labels;
        for (const auto& [other, relation] : interface_of(object)->relations(QAccessible::Label)) {
            labels << other->text(QAccessible::Name);
        }
        EXPECT_TRUE(labels.contains(QString::fromLatin1(label))) << object;
    }
    for (const char* described : {"preset", "fit", "preview", "source_list"}) {
        EXPECT_FALSE(interface_of(described)->text(QAccessible::Description).isEmpty())
            << described;
    }
}

// Both panels sit on the panel colour, around the headings and hints as well as between them.
TEST_F(WindowDefaultsTest, RightPanelIsPaintedLikeTheLeft) {
    const auto colour_at = [&](const char* name, QPoint point) {
        QWidget& panel = *window->findChild<QWidget*>(QString::fromLatin1(name));
        return window->grab().toImage().pixelColor(panel.mapTo(window.get(), point)).name();
    };
    const QString panel = theme_palette().panel.name();
    EXPECT_EQ(colour_at("left", QPoint(6, 6)), panel);
    EXPECT_EQ(colour_at("right", QPoint(6, 6)), panel);
    const QLabel& hint = find_by_text<QLabel>(*window, QStringLiteral("Pixels, comma separated"));
    EXPECT_EQ(window->grab().toImage().pixelColor(hint.mapTo(window.get(), QPoint(1, 1))).name(),
              panel);
}

// One style sheet serves the whole window: the source list and the preview take their rings from
// it by object name, `border` around them and `border_hot` while focused.
TEST_F(WindowDefaultsTest, OneStyleSheetDrawsTheRings) {
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        EXPECT_TRUE(widget->styleSheet().isEmpty()) << widget->objectName().toStdString();
    }
    EXPECT_TRUE(window->styleSheet().isEmpty());
    QApplication::setActiveWindow(window.get());
    for (QWidget* ringed :
         {static_cast<QWidget*>(&source_list()), static_cast<QWidget*>(&preview())}) {
        SCOPED_TRACE(ringed->objectName().toStdString());
        const QPoint edge(0, ringed->height() / 2);
        EXPECT_EQ(ringed->grab().toImage().pixelColor(edge), theme_palette().border);
        ringed->setFocus();
        ASSERT_TRUE(wait_until([&] { return ringed->hasFocus(); }));
        EXPECT_EQ(ringed->grab().toImage().pixelColor(edge), theme_palette().border_hot);
        EXPECT_EQ(ringed->grab().toImage().pixelColor(edge + QPoint(2, 0)), theme_palette().field);
    }
}

// Sizes and a background that cannot be used are marked as they are typed: the border in the
// error colour, the engine's reason as tool tip and description; no box opens until BRIMVANE,
// whose "Invalid Settings" box gives the same reason.
TEST_F(WindowDefaultsTest, UnusableFieldsAreMarkedAsTyped) {
    const auto border = [](QLineEdit& field) {
        return field.grab().toImage().pixelColor(field.width() / 2, 0).name();
    };
    for (const auto& [name, bad, good] : {std::tuple{"sizes", "16, abc", "16, 32"},
                                          std::tuple{"background", "#12345", "#123456"}}) {
        SCOPED_TRACE(name);
        QLineEdit& field = entry(name);
        const QString description = field.accessibleDescription();
        EXPECT_EQ(border(field), theme_palette().border.name());
        set_entry(name, QString::fromLatin1(bad));
        EXPECT_EQ(border(field), theme_palette().danger.name());
        EXPECT_FALSE(field.toolTip().isEmpty());
        EXPECT_EQ(field.accessibleDescription(), field.toolTip());
        EXPECT_TRUE(dialogs->boxes.empty());
        if (std::string_view(name) == "sizes") {
            const std::filesystem::path image = home() / "one.png";
            write_png(image, 8, 8, Qt::red);
            add_sources({image});
            press(QStringLiteral("BRIMVANE"));
            ASSERT_EQ(dialogs->boxes.size(), 1U);
            EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Invalid Settings"));
            EXPECT_EQ(dialogs->boxes[0].text, field.toolTip());
            dialogs->boxes.clear();
        }
        set_entry(name, QString::fromLatin1(good));
        EXPECT_EQ(border(field), theme_palette().border.name());
        EXPECT_TRUE(field.toolTip().isEmpty());
        EXPECT_EQ(field.accessibleDescription(), description);
    }
}

// Tab walks the controls top to bottom, left panel first, with no stop that shows nothing.
TEST_F(WindowDefaultsTest, TabVisitsTheControlsInReadingOrder) {
    QStringList order;
    QWidget* widget = window.get();
    do {
        widget = widget->nextInFocusChain();
        // A widget that hands its focus to another (a view's viewport) is no stop of its own.
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
            widget->focusProxy() == nullptr) {
            order << widget->objectName();
        }
    } while (widget != window.get());
    EXPECT_EQ(order, QStringList({"add_images",  "remove_source", "clear_sources",   "source_list",
                                  "show_source", "show_kit",      "preview",         "preset",
                                  "save_preset", "delete_preset", "sizes",           "format_png",
                                  "format_ico",  "format_svg",    "format_icns",     "fit",
                                  "background",  "output_folder", "browse",          "naming_fixed",
                                  "name",        "naming_source", "naming_sequence", "organize",
                                  "overwrite",   "convert",       "open_output"}));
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
