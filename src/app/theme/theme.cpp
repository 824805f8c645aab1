#include "theme.hpp"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include "brimvane/constants.hpp"

namespace brimvane {

namespace {

QColor hex_color(std::string_view value) {
    return QColor(QString::fromLatin1(value.data(), qsizetype(value.size())));
}

// The one style sheet: roles and object names with their state maps. Slots written as %name% are
// filled from the palette (see SLOTS). A role's rule repeats what it shares with another, so each
// rule reads alone. State rules follow their role; among equal selectors the later rule wins, so
// each state map is written in reverse (its first entry last).
// The keyboard focus shows as a border two pixels wide in border_hot on every control that takes
// it (two device pixels at any scale); its padding gives up the extra pixel, so nothing moves.
constexpr char STYLE_SHEET[] = R"(
QFrame[role="backdrop"] { background-color: %bg%; border: none; }
QFrame[role="panel"] { background-color: %panel%; border: 1px solid %border%; }
QFrame[role="panel-body"] { background-color: %panel%; border: none; }

QLabel[role="label"] { background-color: %panel%; color: %text%; }
QLabel[role="hint"] { background-color: %panel%; color: %muted%; }
QLabel[role="heading"] {
    background-color: %panel%; color: %text%; font-size: 11pt; font-weight: bold;
}
QLabel[role="title"] {
    background-color: %bg%; color: %text%; font-size: 20pt; font-weight: bold;
}
QLabel[role="subtitle"] {
    background-color: %bg%; color: %accent_hot%; font-size: 10pt; font-weight: bold;
}

QPushButton[role="button"] {
    background-color: %panel_alt%; color: %text%; border: 1px solid %border%;
    padding: 5px 8px;
}
QPushButton[role="button"]:focus { border: 2px solid %border_hot%; padding: 4px 7px; }
QPushButton[role="button"]:pressed { background-color: %field%; }
QPushButton[role="button"]:hover { background-color: %selection%; }

QPushButton[role="accent"] {
    background-color: %accent%; color: %accent_text%; border: 1px solid %border%;
    padding: 8px 16px; min-width: 6em;
}
QPushButton[role="accent"]:focus { border: 2px solid %border_hot%; padding: 7px 15px; }
QPushButton[role="accent"]:pressed { background-color: %accent%; }
QPushButton[role="accent"]:hover { background-color: %accent_hot%; }

QPushButton[role="button"]:disabled, QPushButton[role="accent"]:disabled {
    background-color: %panel_alt%; color: %muted%; border-color: %border%;
}

QLineEdit[role="entry"] {
    background-color: %field%; color: %text%; border: 1px solid %border%; padding: 4px 7px;
}
QLineEdit[role="entry"]:focus { border: 2px solid %border_hot%; padding: 3px 6px; }
QLineEdit[role="entry"][invalid="true"] { border-color: %danger%; }

QComboBox[role="choice"] {
    background-color: %field%; color: %text%; border: 1px solid %border%; padding: 3px 6px;
}
QComboBox[role="choice"]:!editable {
    background-color: %field%; selection-background-color: %field%; selection-color: %text%;
}

QCheckBox[role="check"] { background-color: %panel%; color: %text%; }
QCheckBox[role="check"]:hover { background-color: %panel%; }

QRadioButton[role="radio"] { background-color: %panel%; color: %text%; }

QProgressBar[role="progress"] { background-color: %field%; border: 1px solid %border%; }
QProgressBar[role="progress"]::chunk { background-color: %accent%; }

QGroupBox[role="group"] {
    background-color: %panel%; border: 1px solid %border%; margin-top: 0.7em;
    font-size: 10pt; font-weight: bold;
}
QGroupBox[role="group"]::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 10px;
    background-color: %panel%; color: %text%;
}

QComboBox QAbstractItemView {
    background-color: %field%; color: %text%; border: 1px solid %border%; outline: 0;
    selection-background-color: %selection%; selection-color: %text%;
}
QComboBox QAbstractItemView::item { padding: 3px 6px; }
QComboBox QAbstractItemView::item:selected { background-color: %selection%; color: %text%; }
QComboBox[role="choice"]:focus { border: 2px solid %border_hot%; padding: 2px 5px; }
QCheckBox[role="check"], QRadioButton[role="radio"] {
    border: 1px solid transparent; padding: 1px 2px;
}
QCheckBox[role="check"]:focus, QRadioButton[role="radio"]:focus {
    color: %text%; border: 2px solid %border_hot%; padding: 0px 1px;
}

QListWidget#source_list, QGraphicsView#preview, QScrollArea#kit_view {
    background-color: %field%; color: %text%; border: 1px solid %border%; outline: 0;
}
QListWidget#source_list, QGraphicsView#preview, QScrollArea#kit_view { padding: 1px; }
QListWidget#source_list:focus, QGraphicsView#preview:focus, QScrollArea#kit_view:focus {
    border: 2px solid %border_hot%; padding: 0px;
}
QPushButton[role="switch"] {
    background-color: %panel_alt%; color: %muted%; border: 1px solid %border%;
    padding: 3px 8px; min-width: 4em; font-weight: normal;
}
QPushButton[role="switch"]:focus { border: 2px solid %border_hot%; padding: 2px 7px; }
QPushButton[role="switch"]:hover { background-color: %selection%; }
QPushButton[role="switch"]:checked { background-color: %selection%; color: %text%; }

QMenu { background-color: %panel_alt%; color: %text%; border: 1px solid %border%; }
QMenu::item { padding: 4px 18px; background-color: transparent; }
QMenu::item:selected { background-color: %selection%; color: %text%; }
)";

// The sheet's slots and the palette's colours that fill them.
struct Slot {
    std::string_view name;
    QColor ThemePalette::*color;
};
constexpr Slot SLOTS[] = {
    {"bg", &ThemePalette::bg},
    {"panel", &ThemePalette::panel},
    {"panel_alt", &ThemePalette::panel_alt},
    {"field", &ThemePalette::field},
    {"border", &ThemePalette::border},
    {"border_hot", &ThemePalette::border_hot},
    {"text", &ThemePalette::text},
    {"muted", &ThemePalette::muted},
    {"accent", &ThemePalette::accent},
    {"accent_hot", &ThemePalette::accent_hot},
    {"selection", &ThemePalette::selection},
    {"danger", &ThemePalette::danger},
    {"accent_text", &ThemePalette::accent_text},
};

// Whether every %name% slot of `sheet` is one of SLOTS, so that a misspelt slot fails to compile.
consteval bool slots_are_known(std::string_view sheet) {
    for (std::size_t open = sheet.find('%'); open != std::string_view::npos;
         open = sheet.find('%', open + 1)) {
        const std::size_t close = sheet.find('%', open + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view name = sheet.substr(open + 1, close - open - 1);
        bool known = false;
        for (const Slot& slot : SLOTS) {
            known = known || slot.name == name;
        }
        if (!known) {
            return false;
        }
        open = close;
    }
    return true;
}
static_assert(slots_are_known(STYLE_SHEET), "the style sheet names a colour the palette lacks");

QString filled_style_sheet() {
    QString sheet = QString::fromLatin1(STYLE_SHEET);
    const ThemePalette& palette = theme_palette();
    for (const Slot& slot : SLOTS) {
        const QString name = QString::fromLatin1(slot.name.data(), qsizetype(slot.name.size()));
        const QColor& color = palette.*slot.color;
        sheet.replace(QLatin1Char('%') + name + QLatin1Char('%'), color.name());
    }
    return sheet;
}

// The application-wide defaults of classic widgets, list boxes and stock dialogs. Flat bevels:
// every shade a style derives for borders is the one border colour.
QPalette hollowstar_palette() {
    QPalette palette;
    const ThemePalette& colors = theme_palette();
    const auto set_all = [&palette](QPalette::ColorRole role, const QColor& color) {
        palette.setColor(QPalette::All, role, color);
    };
    set_all(QPalette::Window, colors.bg);
    set_all(QPalette::WindowText, colors.text);
    set_all(QPalette::Base, colors.field);
    set_all(QPalette::AlternateBase, colors.field);
    set_all(QPalette::Text, colors.text);
    set_all(QPalette::BrightText, colors.text);
    set_all(QPalette::Button, colors.panel_alt);
    set_all(QPalette::ButtonText, colors.text);
    set_all(QPalette::Highlight, colors.selection);
    set_all(QPalette::HighlightedText, colors.text);
    set_all(QPalette::ToolTipBase, colors.panel_alt);
    set_all(QPalette::ToolTipText, colors.text);
    set_all(QPalette::PlaceholderText, colors.muted);
    set_all(QPalette::Link, colors.accent_hot);
    set_all(QPalette::LinkVisited, colors.accent_hot);
    for (const auto role :
         {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow}) {
        set_all(role, colors.border);
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, theme_palette().muted);
    }
    return palette;
}

void draw_arrow(QPainter& painter, const QRect& box, Qt::ArrowType direction, const QColor& fill) {
    const qreal half = std::max(2.0, std::min(box.width(), box.height()) / 4.0);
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
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.restore();
}

// Fusion with the few parts a style sheet cannot draw without images: the check and radio
// indicators, the combo box's arrow area and the scroll bars, all flat and in palette colours.
class HollowStarStyle : public QProxyStyle {
  public:
    HollowStarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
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
            if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
                draw_scroll_bar(*bar, *painter, widget);
                return;
            }
        }
        // The style sheet draws a themed combo box itself and asks only for the arrow area.
        if (control == CC_ComboBox && option->subControls == SC_ComboBoxArrow) {
            const QRect area = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
            draw_box(*painter, area, theme_palette().panel_alt, theme_palette().border);
            draw_arrow(*painter, area, Qt::DownArrow, theme_palette().text);
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Drop-downs open as lists, whose highlighted row the style sheet colours; a menu-like
        // drop-down would draw it from the field's own colours.
        if (hint == SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

  private:
    static void draw_check_indicator(const QStyleOption& option, QPainter& painter) {
        const QRect box = option.rect;
        draw_box(painter, box, theme_palette().field, theme_palette().border);
        if (!(option.state & (State_On | State_NoChange))) {
            return;
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(
            QPen(theme_palette().accent_hot, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QRectF r = QRectF(box).adjusted(3, 3, -3, -3);
        if (option.state & State_NoChange) {
            painter.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        } else {
            QPainterPath mark;
            mark.moveTo(r.left(), r.top() + r.height() * 0.55);
            mark.lineTo(r.left() + r.width() * 0.4, r.bottom());
            mark.lineTo(r.right(), r.top());
            painter.drawPath(mark);
        }
        painter.restore();
    }

    static void draw_radio_indicator(const QStyleOption& option, QPainter& painter) {
        const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(theme_palette().border);
        painter.setBrush(theme_palette().field);
        painter.drawEllipse(box);
        if (option.state & State_On) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme_palette().text);
            const qreal inset = box.width() * 0.3;
            painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
        }
        painter.restore();
    }

    void draw_scroll_bar(const QStyleOptionSlider& bar, QPainter& painter,
                         const QWidget* widget) const {
        draw_box(painter, bar.rect, theme_palette().field, theme_palette().border);
        const bool vertical = bar.orientation == Qt::Vertical;
        const auto button = [&](SubControl part, Qt::ArrowType direction) {
            const QRect area = subControlRect(CC_ScrollBar, &bar, part, widget);
            if (area.isValid()) {
                draw_box(painter, area, theme_palette().panel_alt, theme_palette().border);
                draw_arrow(painter, area, direction, theme_palette().text);
            }
        };
        button(SC_ScrollBarSubLine, vertical ? Qt::UpArrow : Qt::LeftArrow);
        button(SC_ScrollBarAddLine, vertical ? Qt::DownArrow : Qt::RightArrow);
        const QRect slider = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
        if (slider.isValid()) {
            draw_box(painter, slider, theme_palette().panel_alt, theme_palette().border);
        }
    }
};

// Dialogs draw their icons from the desktop's icon theme, at the screen's scale. Where the desktop
// names no theme (a bare window manager, or none) the toolkit would scale its own small bitmaps
// up: a dark theme with scalable icons stands in.
void use_desktop_icons() {
    const QString stand_in = QStringLiteral("breeze-dark");
    const QString named = QIcon::themeName();
    if (named.isEmpty() || named == QStringLiteral("hicolor")) {
        QIcon::setThemeName(stand_in);
    }
    QIcon::setFallbackThemeName(stand_in);
    // A platform without a desktop (offscreen, minimal) looks for themes in no system folder.
    QStringList folders = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory)) {
        if (!folders.contains(folder)) {
            folders << folder;
        }
    }
    QIcon::setThemeSearchPaths(folders);
}

}  // namespace

const ThemePalette& theme_palette() {
    static const ThemePalette PALETTE{
        .bg = hex_color(palette_value("bg")),
        .panel = hex_color(palette_value("panel")),
        .panel_alt = hex_color(palette_value("panel_alt")),
        .field = hex_color(palette_value("field")),
        .border = hex_color(palette_value("border")),
        .border_hot = hex_color(palette_value("border_hot")),
        .text = hex_color(palette_value("text")),
        .muted = hex_color(palette_value("muted")),
        .accent = hex_color(palette_value("accent")),
        .accent_hot = hex_color(palette_value("accent_hot")),
        .selection = hex_color(palette_value("selection")),
        .danger = hex_color(palette_value("danger")),
        .accent_text = QColor(Qt::white),
    };
    return PALETTE;
}

void set_role(QWidget& widget, const char* role) {
    widget.setProperty(ROLE_PROPERTY, QString::fromLatin1(role));
}

void apply_hollowstar_theme(QWidget& window) {
    // The style and the style sheet go first: installing either resets the application palette.
    const char* installed = "brimvaneThemeStyle";
    if (!qApp->property(installed).toBool()) {
        QApplication::setStyle(new HollowStarStyle);
        qApp->setProperty(installed, true);
    }
    qApp->setStyleSheet(filled_style_sheet());

    QFont font = QApplication::font();
    font.setPointSize(10);
    font.setBold(false);
    QApplication::setFont(font);
    QApplication::setPalette(hollowstar_palette());
    use_desktop_icons();

    // The window's own background, set once the application palette is in place: a widget's
    // palette is resolved against the application's when it is set.
    QPalette window_palette = window.palette();
    window_palette.setColor(QPalette::Window, theme_palette().bg);
    window.setPalette(window_palette);
    window.setAutoFillBackground(true);
}

}  // namespace brimvane
