#pragma once
// The header badge: an accent square with the first letter of the product's name. The same
// drawing serves as the application icon.

#include <QImage>
#include <QWidget>

class QPainter;

namespace brimvane {

// The badge's side in pixels.
inline constexpr int BADGE_SIZE = 52;

// Draws the square and the letter in badge coordinates (0..BADGE_SIZE); the caller scales.
void paint_badge(QPainter& painter);

// The application icon: the badge's square alone, `size` pixels wide, on transparency.
QImage badge_icon(int size);

// The 52 x 52 canvas in the window's header.
class BadgeCanvas : public QWidget {
  public:
    explicit BadgeCanvas(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace brimvane
