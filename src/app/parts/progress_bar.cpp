#include "progress_bar.hpp"

#include <algorithm>

#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace brimvane {

namespace {
// Steps from one end of the trough to the other; the block is a fifth of the trough long.
constexpr int STEPS_PER_PASS = 100;
constexpr int BLOCK_FRACTION = 5;
}  // namespace

IndeterminateProgressBar::IndeterminateProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, STEPS_PER_PASS);
    setValue(0);
    setTextVisible(false);
    setFixedHeight(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % (2 * STEPS_PER_PASS);
        update();
    });
}

void IndeterminateProgressBar::start(int interval_ms) {
    step_ = 0;
    timer_.start(interval_ms);
    update();
}

void IndeterminateProgressBar::stop() {
    timer_.stop();
    update();
}

QRect IndeterminateProgressBar::block_rect() const {
    const QRect trough = rect();
    const int block = std::max(1, trough.width() / BLOCK_FRACTION);
    const int pass = step_ <= STEPS_PER_PASS ? step_ : 2 * STEPS_PER_PASS - step_;
    const int left = (trough.width() - block) * pass / STEPS_PER_PASS;
    return QRect(trough.left() + left, trough.top(), block, trough.height());
}

void IndeterminateProgressBar::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    painter.drawControl(QStyle::CE_ProgressBarGroove, option);
    if (is_running()) {
        // The style fills a full bar's contents; here that bar is just the block.
        option.rect = block_rect();
        option.progress = 1;
        painter.drawControl(QStyle::CE_ProgressBarContents, option);
    }
}

}  // namespace brimvane
