/*
 * Draws the badge with one routine, paint_badge, used both by the header widget at its natural
 * size and by badge_icon, which scales it into an image.
 */
#include "badge.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include "brimvane/constants.hpp"
#include "theme.hpp"

namespace brimvane {

void paint_badge(QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The square spans (4, 4) to (48, 48); its 2-pixel outline lies inside that box.
    painter.setPen(QPen(theme_palette().accent_hot, 2.0));
    painter.setBrush(theme_palette().accent);
    painter.drawRect(QRectF(5, 5, 42, 42));

    QFont font = QGuiApplication::font();
    font.setPointSize(24);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(theme_palette().accent_text);
    // Reads a single Latin-1 byte, so APP_NAME must not be empty.
    const QString letter = QString::fromLatin1(APP_NAME.data(), 1).toUpper();
    painter.drawText(QRectF(0, 0, BADGE_SIZE, BADGE_SIZE), Qt::AlignCenter, letter);
    painter.restore();
}

QImage badge_icon(int size) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before painting.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    // The square spans 4..48 of the badge's 52 pixels.
    const qreal scale = qreal(size) / 44.0;
    // Scaling comes first, so the shift below counts in badge units: at size 88 the scale is 2,
    // and (48, 48) lands on (88, 88).
    painter.scale(scale, scale);
    painter.translate(-4, -4);
    paint_badge(painter);
    return icon;
}

BadgeCanvas::BadgeCanvas(QWidget* parent) : QWidget(parent) {
    setFixedSize(BADGE_SIZE, BADGE_SIZE);
}

void BadgeCanvas::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_palette().bg);
    paint_badge(painter);
}

}  // namespace brimvane
