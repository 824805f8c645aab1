#pragma once
// An indeterminate progress bar: while running, a block moves back and forth along the trough,
// one step per timer tick; when stopped, the trough is empty.

#include <QProgressBar>
#include <QTimer>

namespace brimvane {

class IndeterminateProgressBar : public QProgressBar {
  public:
    explicit IndeterminateProgressBar(QWidget* parent = nullptr);

    // Starts the animation with one step every `interval_ms` milliseconds.
    void start(int interval_ms);
    void stop();
    bool is_running() const { return _timer.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect _block_rect() const;

    QTimer _timer;
    int _step = 0;
};

}  // namespace brimvane
