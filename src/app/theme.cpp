/*
 * Turns the whole application dark by feeding one colour table into three layers: a style sheet, a
 * palette and a proxy style over Fusion. apply_hollowstar_theme drives it, installing the style
 * once, then the filled sheet, the font and the palette, and last the window's own background.
 * Widgets tagged through set_style_name match the sheet's attribute selectors, while the style's
 * painting code draws indicators, arrows and scroll bars. The palette and the painting code look
 * colours up by key through theme_color, whereas the sheet receives them as text when it is
 * filled.
 */
#include "theme.hpp"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include "brimvane/constants.hpp"

namespace brimvane {

namespace {

// Every named style of the window and its state maps. Slots written as %key% are filled from
// COLORS. A style's rule repeats what it inherits from its base style, so each rule reads alone.
// State rules follow their style; among equal selectors the later rule wins, so each state map is
// written in reverse (its first entry last).
constexpr char STYLE_SHEET[] = R"(
QFrame[styleName="TFrame"] { background-color: %bg%; border: none; }
QFrame[styleName="Panel.TFrame"] { background-color: %panel%; border: 1px solid %border%; }
QFrame[styleName="PanelBody.TFrame"] { background-color: %panel%; border: none; }

QLabel[styleName="TLabel"] { background-color: %bg%; color: %text%; }
QLabel[styleName="Panel.TLabel"] { background-color: %panel%; color: %text%; }
QLabel[styleName="Muted.TLabel"] { background-color: %panel%; color: %muted%; }
QLabel[styleName="Title.TLabel"] {
    background-color: %bg%; color: %text%; font-size: 20pt; font-weight: bold;
}
QLabel[styleName="Accent.TLabel"] {
    background-color: %bg%; color: %accent_hot%; font-size: 10pt; font-weight: bold;
}

QPushButton[styleName="TButton"] {
    background-color: %panel_alt%; color: %text%; border: 1px solid %border%;
    padding: 5px 8px; min-width: 5em;
}
QPushButton[styleName="TButton"]:focus { border-color: %border_hot%; }
QPushButton[styleName="TButton"]:pressed { background-color: %field%; }
QPushButton[styleName="TButton"]:hover { background-color: %selection%; }

QPushButton[styleName="Accent.TButton"] {
    background-color: %accent%; color: #ffffff; border: 1px solid %border%;
    padding: 8px 16px; min-width: 6em;
}
QPushButton[styleName="Accent.TButton"]:focus { border-color: %border_hot%; }
QPushButton[styleName="Accent.TButton"]:pressed { background-color: %accent%; }
QPushButton[styleName="Accent.TButton"]:hover { background-color: %accent_hot%; }

QPushButton[styleName="TButton"]:disabled, QPushButton[styleName="Accent.TButton"]:disabled {
    background-color: %panel_alt%; color: %muted%; border-color: %border%;
}

QLineEdit[styleName="TEntry"] {
    background-color: %field%; color: %text%; border: 1px solid %border%; padding: 4px 7px;
}
QLineEdit[styleName="TEntry"]:focus { border-color: %border_hot%; }

QComboBox[styleName="TCombobox"] {
    background-color: %field%; color: %text%; border: 1px solid %border%; padding: 3px 6px;
}
QComboBox[styleName="TCombobox"]:!editable {
    background-color: %field%; selection-background-color: %field%; selection-color: %text%;
}

QCheckBox[styleName="TCheckbutton"] { background-color: %panel%; color: %text%; }
QCheckBox[styleName="TCheckbutton"]:hover { background-color: %panel%; }

QRadioButton[styleName="TRadiobutton"] { background-color: %panel%; color: %text%; }

QProgressBar[styleName="Horizontal.TProgressbar"] {
    background-color: %field%; border: 1px solid %border%;
}
QProgressBar[styleName="Horizontal.TProgressbar"]::chunk { background-color: %accent%; }

QGroupBox[styleName="TLabelframe"] {
    background-color: %panel%; border: 1px solid %border%; margin-top: 0.7em;
    font-size: 10pt; font-weight: bold;
}
QGroupBox[styleName="TLabelframe"]::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 10px;
    background-color: %panel%; color: %text%;
}

QMessageBox QLabel#qt_msgbox_label { min-width: 320px; }

QComboBox QAbstractItemView {
    background-color: %field%; color: %text%; border: 1px solid %border%; outline: 0;
    selection-background-color: %selection%; selection-color: %text%;
}
QComboBox[styleName="TCombobox"]:focus { border-color: %border_hot%; }
QCheckBox[styleName="TCheckbutton"]:focus, QRadioButton[styleName="TRadiobutton"]:focus {
    color: %text%; border: 1px solid %border_hot%;
}
QCheckBox[styleName="TCheckbutton"], QRadioButton[styleName="TRadiobutton"] {
    border: 1px solid transparent; padding: 1px 2px;
}

QMenu { background-color: %panel_alt%; color: %text%; border: 1px solid %border%; }
QMenu::item { padding: 4px 18px; background-color: transparent; }
QMenu::item:selected { background-color: %selection%; color: %text%; }
)";

// Makes one replace pass over the sheet for each entry of COLORS. A key that the sheet doesn't use
// changes nothing, and a slot whose key is missing from COLORS stays in the text as it is, with no
// error raised here.
QString filled_style_sheet() {
    QString sheet = QString::fromLatin1(STYLE_SHEET);
    for (const auto& entry : COLORS) {
        // The closing percent sign matters as much as the opening one: without it the key panel
        // would also match the start of %panel_alt% and leave a broken colour behind.
        const QString slot = QLatin1Char('%') +
                             QString::fromLatin1(entry.key.data(), qsizetype(entry.key.size())) +
                             QLatin1Char('%');
        sheet.replace(slot, QString::fromLatin1(entry.value.data(), qsizetype(entry.value.size())));
    }
    return sheet;
}

// The application-wide defaults of classic widgets, list boxes and stock dialogs. Flat bevels:
// every shade a style derives for borders is the one border colour.
QPalette hollowstar_palette() {
    QPalette palette;
    // QPalette::All writes the active, inactive and disabled groups at once, so any colour meant
    // for a single group has to be set after these calls.
    const auto set_all = [&palette](QPalette::ColorRole role, std::string_view key) {
        palette.setColor(QPalette::All, role, theme_color(key));
    };
    set_all(QPalette::Window, "bg");
    set_all(QPalette::WindowText, "text");
    set_all(QPalette::Base, "field");
    // Same colour as Base, so views with alternating rows show no stripes.
    set_all(QPalette::AlternateBase, "field");
    set_all(QPalette::Text, "text");
    set_all(QPalette::BrightText, "text");
    set_all(QPalette::Button, "panel_alt");
    set_all(QPalette::ButtonText, "text");
    set_all(QPalette::Highlight, "selection");
    set_all(QPalette::HighlightedText, "text");
    set_all(QPalette::ToolTipBase, "panel_alt");
    set_all(QPalette::ToolTipText, "text");
    set_all(QPalette::PlaceholderText, "muted");
    set_all(QPalette::Link, "accent_hot");
    set_all(QPalette::LinkVisited, "accent_hot");
    for (const auto role :
         {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow}) {
        set_all(role, "border");
    }
    // Overrides only the disabled group, and must stay below the set_all calls, which would
    // otherwise put the normal text colour back.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, theme_color("muted"));
    }
    return palette;
}

// Fills a triangle centred in the box, twice as wide across its base as it is deep. In a 16 x 16
// box at the origin half is 4 and the centre is (8, 8), so a down arrow has its corners at (4, 6),
// (12, 6) and (8, 10).
void draw_arrow(QPainter& painter, const QRect& box, Qt::ArrowType direction, const QColor& fill) {
    // A quarter of the shorter side, but at least 2 so that the arrow stays visible in a tiny box:
    // a 6-pixel side would give 1.5 and gets 2.
    const qreal half = std::max(2.0, std::min(box.width(), box.height()) / 4.0);
    // Goes through QRectF because QRect::center() works in whole pixels: for a 16-pixel side at 0
    // it gives 7, not 8, and the arrow would sit off centre.
    const QPointF c = QRectF(box).center();
    QPolygonF arrow;
    switch (direction) {
        case Qt::UpArrow:
            arrow << QPointF(c.x() - half, c.y() + half / 2)
                  << QPointF(c.x() + half, c.y() + half / 2) << QPointF(c.x(), c.y() - half / 2);
            break;
        case Qt::DownArrow:
            arrow << QPointF(c.x() - half, c.y() - half / 2)
                  << QPointF(c.x() + half, c.y() - half / 2) << QPointF(c.x(), c.y() + half / 2);
            break;
        case Qt::LeftArrow:
            arrow << QPointF(c.x() + half / 2, c.y() - half)
                  << QPointF(c.x() + half / 2, c.y() + half) << QPointF(c.x() - half / 2, c.y());
            break;
        // Draws the right arrow, and also catches any other Qt::ArrowType value.
        default:
            arrow << QPointF(c.x() - half / 2, c.y() - half)
                  << QPointF(c.x() - half / 2, c.y() + half) << QPointF(c.x() + half / 2, c.y());
            break;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPolygon(arrow);
    painter.restore();
}

// A filled box with a one-pixel outline inside its rectangle.
void draw_box(QPainter& painter, const QRect& box, const QColor& fill, const QColor& outline) {
    painter.fillRect(box, fill);
    painter.save();
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size,
    // hence the -1: a box 10 pixels wide gets a rectangle of width 9, whose outline covers columns
    // 0 to 9.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.restore();
}

// Fusion with the few parts a style sheet cannot draw without images: the check and radio
// indicators, the combo box's arrow area and the scroll bars, all flat and in palette colours.
class HollowStarStyle : public QProxyStyle {
  public:
    // The proxy style takes ownership of the Fusion style created here. Whatever the overrides
    // below don't handle is passed on to it.
    HollowStarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // Both indicators are drawn entirely here and return early, since falling through would
        // let the base style paint over them.
        if (element == PE_IndicatorCheckBox) {
            draw_check_indicator(*option, *painter);
            return;
        }
        if (element == PE_IndicatorRadioButton) {
            draw_radio_indicator(*option, *painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (control == CC_ScrollBar) {
            // The cast yields null when the option is not a slider option. The scroll bar then
            // falls through to the base style instead of being read as the wrong type.
            if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
                draw_scroll_bar(*bar, *painter, widget);
                return;
            }
        }
        // The style sheet draws a themed combo box itself and asks only for the arrow area.
        if (control == CC_ComboBox && option->subControls == SC_ComboBoxArrow) {
            // The test above is for equality, not for a set bit: a combo box drawn with its frame
            // or edit field as well goes to the base style whole. The area comes from the style's
            // own geometry, so the arrow is painted where the style places that part.
            const QRect area = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
            draw_box(*painter, area, theme_color("panel_alt"), theme_color("border"));
            draw_arrow(*painter, area, Qt::DownArrow, theme_color("text"));
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

  private:
    // Draws the box in every state, then a dash for the partly checked state or a tick for the
    // checked one.
    static void draw_check_indicator(const QStyleOption& option, QPainter& painter) {
        const QRect box = option.rect;
        draw_box(painter, box, theme_color("field"), theme_color("border"));
        // Unchecked: the empty box is the whole indicator. Returning before save() keeps the
        // painter's save and restore calls paired.
        if (!(option.state & (State_On | State_NoChange))) {
            return;
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(
            QPen(theme_color("accent_hot"), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Leaves a 3-pixel margin for the outline and the round ends of the 2-pixel pen. A 16 x 16
        // box at the origin gives a 10 x 10 area from (3, 3) to (13, 13).
        const QRectF r = QRectF(box).adjusted(3, 3, -3, -3);
        if (option.state & State_NoChange) {
            painter.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        } else {
            // The tick is a single path, so its corner gets the pen's round join. In the 10 x 10
            // area above it runs from (3, 8.5) down to (7, 13) and up to (13, 3).
            QPainterPath mark;
            mark.moveTo(r.left(), r.top() + r.height() * 0.55);
            mark.lineTo(r.left() + r.width() * 0.4, r.bottom());
            mark.lineTo(r.right(), r.top());
            painter.drawPath(mark);
        }
        painter.restore();
    }

    static void draw_radio_indicator(const QStyleOption& option, QPainter& painter) {
        // Half a pixel off each side puts the centre of the one-pixel ring on pixel centres, so
        // the ring stays inside the option's rectangle and its edges stay crisp.
        const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(theme_color("border"));
        painter.setBrush(theme_color("field"));
        painter.drawEllipse(box);
        if (option.state & State_On) {
            // Without this the dot would be drawn with the ring's border pen around it.
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme_color("text"));
            // The dot takes the middle 40 percent of the ring: a 16-pixel indicator has a ring 15
            // wide, an inset of 4.5 and so a dot 6 wide.
            const qreal inset = box.width() * 0.3;
            painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
        }
        painter.restore();
    }

    // Paints from back to front: the trough over the whole bar, then the two line buttons, then
    // the slider. The trough must come first, as its fill would cover the other parts. Each part's
    // rectangle is asked of subControlRect, so the drawing follows the same layout the style
    // reports for the bar.
    void draw_scroll_bar(const QStyleOptionSlider& bar, QPainter& painter,
                         const QWidget* widget) const {
        draw_box(painter, bar.rect, theme_color("field"), theme_color("border"));
        const bool vertical = bar.orientation == Qt::Vertical;
        const auto button = [&](SubControl part, Qt::ArrowType direction) {
            const QRect area = subControlRect(CC_ScrollBar, &bar, part, widget);
            // A part the style gives no room has an invalid rectangle and is skipped; draw_arrow
            // would otherwise still paint its minimum-size arrow there.
            if (area.isValid()) {
                draw_box(painter, area, theme_color("panel_alt"), theme_color("border"));
                draw_arrow(painter, area, direction, theme_color("text"));
            }
        };
        button(SC_ScrollBarSubLine, vertical ? Qt::UpArrow : Qt::LeftArrow);
        button(SC_ScrollBarAddLine, vertical ? Qt::DownArrow : Qt::RightArrow);
        const QRect slider = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
        if (slider.isValid()) {
            draw_box(painter, slider, theme_color("panel_alt"), theme_color("border"));
        }
    }
};

}  // namespace

// Builds the QColor from the table's text on each call and keeps no cache. The length is passed
// explicitly because a string_view need not end in a null character.
QColor theme_color(std::string_view key) {
    const std::string_view value = color(key);
    return QColor(QString::fromLatin1(value.data(), qsizetype(value.size())));
}

// The value is stored as a QString for the sheet's selectors, such as [styleName="TFrame"], to
// compare with. A name that no rule mentions raises no error; the widget just gets none of the
// named rules. Changing the property later does not restyle a widget by itself.
void set_style_name(QWidget& widget, const char* style_name) {
    widget.setProperty(STYLE_PROPERTY, QString::fromLatin1(style_name));
}

void apply_hollowstar_theme(QWidget& window) {
    // The style and the style sheet go first: installing either resets the application palette.
    const char* installed = "brimvaneThemeStyle";
    // The flag lives on the application object, so a second call keeps the installed style and
    // only repeats the steps below. A property that was never set reads as false.
    if (!qApp->property(installed).toBool()) {
        // QApplication takes ownership of the style, so it is not deleted here.
        QApplication::setStyle(new HollowStarStyle);
        qApp->setProperty(installed, true);
    }
    qApp->setStyleSheet(filled_style_sheet());

    // Starts from the current application font, so its family is kept and only size and weight
    // change. Sheet rules that set their own font-size or font-weight, such as the title's, still
    // win over it.
    QFont font = QApplication::font();
    font.setPointSize(10);
    font.setBold(false);
    QApplication::setFont(font);
    QApplication::setPalette(hollowstar_palette());

    // The window's own background, set once the application palette is in place: a widget's
    // palette is resolved against the application's when it is set.
    QPalette window_palette = window.palette();
    // Changes this one role in a copy of the window's palette; the copy takes effect only through
    // setPalette.
    window_palette.setColor(QPalette::Window, theme_color("bg"));
    window.setPalette(window_palette);
    // Makes Qt fill the window with its palette's Window colour before the widget paints.
    window.setAutoFillBackground(true);
}

}  // namespace brimvane
