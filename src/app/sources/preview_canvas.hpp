#pragma once
// The preview canvas: a scene whose rectangle is the scroll region, shown from its top-left
// corner, with both scroll bars always present and scrolling in steps of 12 pixels.

#include <QGraphicsScene>
#include <QGraphicsView>

namespace brimvane {

class PreviewCanvas : public QGraphicsView {
    Q_OBJECT
  public:
    explicit PreviewCanvas(QWidget* parent = nullptr);

    // The visible drawing area, at least 1 x 1.
    int canvas_width() const;
    int canvas_height() const;

    void set_scroll_region(const QRect& region);
    QRect scroll_region() const;
    // Scrolls both axes back to the start of the scroll region.
    void scroll_to_start();

  signals:
    // After every change of the canvas's size.
    void resized();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void keep_scroll_steps();

    QGraphicsScene scene_;
};

}  // namespace brimvane
