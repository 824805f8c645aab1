/*
 * Keeps items in a row in the order they were added, each with a weight. minimumSize() adds up the
 * least widths, the gaps and the margins; setGeometry() starts from the same sum and deals out
 * whatever width is left by weight.
 */
#include "share_layout.hpp"

#include <algorithm>

#include <QWidget>
#include <QWidgetItem>

namespace brimvane {

ShareLayout::ShareLayout(QWidget* parent) : QLayout(parent) {}

// A layout owns its items but not the widgets in them, which belong to their parent widget.
ShareLayout::~ShareLayout() {
    for (const Entry& entry : entries_) {
        delete entry.item;
    }
}

void ShareLayout::add_widget(QWidget* widget, int weight) {
    // Gives the widget the layout's parent widget as its parent, which a custom layout must do
    // itself.
    addChildWidget(widget);
    entries_.push_back({new QWidgetItem(widget), weight});
    invalidate();
}

void ShareLayout::addItem(QLayoutItem* item) {
    // Items added through the generic interface get weight 0, so they stay at their minimum width.
    entries_.push_back({item, 0});
}

QLayoutItem* ShareLayout::itemAt(int index) const {
    // The toolkit walks a layout by raising the index until it gets null, so an index past the end
    // is a normal call.
    return index >= 0 && index < count() ? entries_[std::size_t(index)].item : nullptr;
}

// Ownership of the item passes to the caller, as the destructor no longer sees it.
QLayoutItem* ShareLayout::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = entries_[std::size_t(index)].item;
    entries_.erase(entries_.begin() + index);
    return item;
}

int ShareLayout::count() const {
    return int(entries_.size());
}

QSize ShareLayout::minimumSize() const {
    QSize total(0, 0);
    for (const Entry& entry : entries_) {
        const QSize least = entry.item->minimumSize();
        total.rwidth() += least.width();
        total.rheight() = std::max(total.height(), least.height());
    }
    // The max() keeps an empty row from counting -1 gaps.
    total.rwidth() += spacing() * std::max(0, count() - 1);
    const QMargins margins = contentsMargins();
    return total.grownBy(margins);
}

QSize ShareLayout::sizeHint() const {
    return minimumSize();
}

void ShareLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    int least = spacing() * std::max(0, count() - 1);
    int weights = 0;
    for (const Entry& entry : entries_) {
        least += entry.item->minimumSize().width();
        weights += entry.weight;
    }
    // In a rectangle narrower than the minimums nothing shrinks: items keep their least width and
    // run past the right edge.
    const int extra = std::max(0, area.width() - least);
    // Running totals, so that rounding never loses or gains a pixel.
    int x = area.left();
    int weight_before = 0;
    for (const Entry& entry : entries_) {
        // Each entry gets the difference between two rounded-down totals. With 10 extra pixels and
        // three weights of 1 the totals are 0, 3, 6 and 10, so the entries gain 3, 3 and 4. If all
        // weights are 0, the test avoids dividing by zero and the extra stays empty.
        const int share_before = weights > 0 ? extra * weight_before / weights : 0;
        weight_before += entry.weight;
        const int share_after = weights > 0 ? extra * weight_before / weights : 0;
        const int width = entry.item->minimumSize().width() + share_after - share_before;
        entry.item->setGeometry(QRect(x, area.top(), width, area.height()));
        x += width + spacing();
    }
}

}  // namespace brimvane
