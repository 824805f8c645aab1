/*
 * Turns sticky edges and padding into Qt grid items. place() adds a widget straight to the grid
 * when it has no outer padding, and otherwise nests it in a holder whose own one-cell grid
 * supplies the padding as margins.
 */
#include "grid.hpp"

#include <QGridLayout>
#include <QWidget>

namespace brimvane {

namespace {

// An axis with both edges set gets no flag, which makes Qt stretch the widget along it: stick::ew
// yields only AlignVCenter, filling the width at natural height.
Qt::Alignment alignment_for(unsigned sticky) {
    Qt::Alignment alignment;
    const bool left = (sticky & stick::w) != 0;
    const bool right = (sticky & stick::e) != 0;
    if (left != right) {
        alignment |= left ? Qt::AlignLeft : Qt::AlignRight;
    } else if (!left) {
        alignment |= Qt::AlignHCenter;
    }
    const bool top = (sticky & stick::n) != 0;
    const bool bottom = (sticky & stick::s) != 0;
    if (top != bottom) {
        alignment |= top ? Qt::AlignTop : Qt::AlignBottom;
    } else if (!top) {
        alignment |= Qt::AlignVCenter;
    }
    return alignment;
}

}  // namespace

QGridLayout& make_grid(QWidget& container, const QMargins& inner_padding) {
    auto* grid = new QGridLayout(&container);
    grid->setContentsMargins(inner_padding);
    grid->setSpacing(0);
    return *grid;
}

void place(QGridLayout& grid, QWidget& widget, const Cell& cell) {
    const Qt::Alignment alignment = alignment_for(cell.sticky);
    const Pad& pad = cell.pad;
    if (pad.left == 0 && pad.right == 0 && pad.top == 0 && pad.bottom == 0) {
        grid.addWidget(&widget, cell.row, cell.column, cell.row_span, cell.column_span, alignment);
        return;
    }
    // Outer padding: a transparent holder fills the cell and keeps the padding around the widget.
    auto* holder = new QWidget(grid.parentWidget());
    QGridLayout& inner = make_grid(*holder, QMargins(pad.left, pad.top, pad.right, pad.bottom));
    inner.addWidget(&widget, 0, 0, alignment);
    // No alignment here, so the holder fills the cell and the widget's alignment acts inside the
    // padding.
    grid.addWidget(holder, cell.row, cell.column, cell.row_span, cell.column_span);
}

}  // namespace brimvane
