#pragma once
// An indeterminate progress bar: while running, a block moves back and forth along the trough,
// one step per timer tick; when stopped, the trough is empty.

#include <QProgressBar>
#include <QTimer>

namespace brimvane {

class IndeterminateProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit IndeterminateProgressBar(QWidget* parent = nullptr);

    // Starts the animation with one step every `interval_ms` milliseconds.
    void start(int interval_ms);
    void stop();
    bool is_running() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect block_rect() const;

    QTimer timer_;
    int step_ = 0;
};

}  // namespace brimvane
