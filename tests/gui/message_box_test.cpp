// Message boxes fit their text: wrapped within about half the screen, as tall as the wrapped text,
// and selectable for copying.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include "app/dialogs/dialogs.hpp"
#include "app/theme/theme.hpp"

namespace brimvane {
namespace {

// Builds error and warning boxes through make_message_box under a themed window, shows them and
// measures the result. A parameterized test takes one text at a time and checks the label's
// content, its selection flags and the room it has; a plain test compares two boxes that differ
// only in the length of their text. Sizes are read after the box is exposed, because showing it is
// what lays it out.
struct BoxCase {
    const char* name;
    QString text;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const BoxCase& c, std::ostream* out) {
    *out << c.name;
}

// The icons of boxes and of their buttons come from an icon theme and are drawn at the screen's
// scale: at 200 % a pixmap twice their size in device pixels, not a small bitmap scaled up.
TEST(MessageBoxIcons, AreThemeIconsDrawnAtTheScreensScale) {
    QWidget window;
    apply_hollowstar_theme(window);
    const std::unique_ptr<QMessageBox> box = make_message_box(
        &window, MessageKind::error, QStringLiteral("Conversion Failed"), QStringLiteral("text"));
    QStyle& style = *box->style();
    const int box_size = style.pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
    const int button_size = style.pixelMetric(QStyle::PM_ButtonIconSize, nullptr, box.get());
    const std::pair<QStyle::StandardPixmap, int> icons[] = {
        {QStyle::SP_MessageBoxCritical, box_size},
        {QStyle::SP_MessageBoxWarning, box_size},
        {QStyle::SP_MessageBoxInformation, box_size},
        {QStyle::SP_DialogOkButton, button_size},
    };
    for (const auto& [which, size] : icons) {
        SCOPED_TRACE(int(which));
        const QIcon icon = style.standardIcon(which, nullptr, box.get());
        EXPECT_FALSE(icon.name().isEmpty()) << "not from a theme";
        for (const qreal ratio : {1.0, 2.0}) {
            const QPixmap drawn = icon.pixmap(QSize(size, size), ratio);
            EXPECT_EQ(drawn.size(), QSize(size, size) * ratio) << ratio;
        }
    }
}

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, ShowsTheWholeTextWithinHalfTheScreen) {
    QWidget window;
    apply_hollowstar_theme(window);
    const std::unique_ptr<QMessageBox> box = make_message_box(
        &window, MessageKind::error, QStringLiteral("Conversion Failed"), GetParam().text);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    // QMessageBox gives its text label this object name; the lines below dereference it, so a
    // missing label must end the test here.
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), GetParam().text);
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    const QSize screen = box->screen()->availableGeometry().size();
    // The 40 pixels are slack over the half: on a screen 800 wide the box may be 440.
    EXPECT_LE(box->width(), screen.width() / 2 + 40);
    EXPECT_LE(box->height(), screen.height());
    // The label holds the whole text: nothing is cut at the right or at the bottom.
    EXPECT_TRUE(box->rect().contains(QRect(label->mapTo(box.get(), QPoint(0, 0)), label->size())));
    const QRect room = label->contentsRect();
    EXPECT_GE(room.width(), label->minimumSizeHint().width());
    // A wrapped label needs the height its text takes at the current width, with one pixel of
    // tolerance; an unwrapped one needs the whole text's advance on one line.
    if (label->wordWrap()) {
        EXPECT_GE(room.height(), label->heightForWidth(label->width()) - 1);
    } else {
        EXPECT_GE(room.width(), label->fontMetrics().horizontalAdvance(GetParam().text));
    }
}

// Holds no blank, so a line cannot break between words; PathOnly doubles it to 190 characters.
const QString LONG_PATH = QStringLiteral(
    "/home/someone/Pictures/2026/conference/logo-drafts/final-final/exports/for-web/"
    "02_truncated.png");

INSTANTIATE_TEST_SUITE_P(
    Texts, MessageBoxTest,
    ::testing::Values(
        BoxCase{"Short", QStringLiteral("Generated 1 file(s).")},
        BoxCase{"Sentence",
                QStringLiteral("Cannot read '") + LONG_PATH +
                    QStringLiteral("': libpng error: Read Error, the file ends before its last "
                                   "row of pixels, so the image cannot be decoded")},
        BoxCase{"PathOnly", LONG_PATH + LONG_PATH},
        BoxCase{"Markup", QStringLiteral("Cannot read '<b>bold</b>.png': no such file")}),
    [](const ::testing::TestParamInfo<BoxCase>& param_info) {
        return std::string(param_info.param.name);
    });

// A longer text makes a taller box, not a wider one past half the screen.
TEST(MessageBoxSizeTest, LongerTextGrowsInHeight) {
    QWidget window;
    apply_hollowstar_theme(window);
    const auto box_for = [&](const QString& text) {
        auto box =
            make_message_box(&window, MessageKind::warning, QStringLiteral("Open Folder"), text);
        box->show();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda must
        // return a size.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        return box->size();
    };
    const QString sentence = QStringLiteral("The folder could not be opened by the desktop. ");
    const QSize one = box_for(sentence);
    const QSize many = box_for(sentence.repeated(12));
    EXPECT_GT(many.height(), one.height());
    EXPECT_LE(many.width(), QGuiApplication::primaryScreen()->availableGeometry().width() / 2 + 40);
}

}  // namespace
}  // namespace brimvane
