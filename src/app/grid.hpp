#pragma once
// Grid placement with the rules the window's layout is written in: a widget keeps its natural size
// and sticks to the edges named for it (centred along an axis where it sticks to neither edge),
// or stretches across, down, or over its whole cell; outer padding is empty space around it inside
// its cell; inner padding is the space a container keeps between its edge and its children.

#include <QMargins>

class QGridLayout;
class QWidget;

namespace brimvane {

// Edges of a cell, combined with |.
namespace stick {
inline constexpr unsigned n = 1;
inline constexpr unsigned s = 2;
inline constexpr unsigned e = 4;
inline constexpr unsigned w = 8;
inline constexpr unsigned nw = n | w;
inline constexpr unsigned ns = n | s;
inline constexpr unsigned ew = e | w;
inline constexpr unsigned nsew = n | s | e | w;
}  // namespace stick

// Outer padding in pixels.
struct Pad {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

struct Cell {
    int row = 0;
    int column = 0;
    unsigned sticky = 0;
    Pad pad{};
    int row_span = 1;
    int column_span = 1;
};

// A grid on `container` with the given inner padding and no spacing between cells.
QGridLayout& make_grid(QWidget& container, const QMargins& inner_padding = {});

// Places `widget` (already created for this window) into `grid` at `cell`.
void place(QGridLayout& grid, QWidget& widget, const Cell& cell);

}  // namespace brimvane
