/*
 * Turns a graphics view into a plain scrolling surface: the owner fills the scene, sets the region
 * to scroll over, and places its items again on each resize signal.
 */
#include "preview_canvas.hpp"

#include <algorithm>

#include <QScrollBar>

namespace brimvane {

namespace {
constexpr int SCROLL_STEP = 12;
}

PreviewCanvas::PreviewCanvas(QWidget* parent) : QGraphicsView(parent) {
    setScene(&scene_);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    // An explicit rectangle stops the scene from growing its own around the items added.
    scene_.setSceneRect(0, 0, 1, 1);
    keep_scroll_steps();
}

int PreviewCanvas::canvas_width() const {
    return std::max(1, viewport()->width());
}

int PreviewCanvas::canvas_height() const {
    return std::max(1, viewport()->height());
}

void PreviewCanvas::set_scroll_region(const QRect& region) {
    scene_.setSceneRect(region);
    keep_scroll_steps();
}

QRect PreviewCanvas::scroll_region() const {
    return scene_.sceneRect().toAlignedRect();
}

void PreviewCanvas::scroll_to_start() {
    // The minimum need not be 0, as a region may start at negative coordinates.
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void PreviewCanvas::resizeEvent(QResizeEvent* event) {
    // The base class goes first because it recomputes the steps, which are then restored;
    // listeners hear last and may set a new region.
    QGraphicsView::resizeEvent(event);
    keep_scroll_steps();
    emit resized();
}

// The view derives its steps from its size whenever the region or the size changes.
void PreviewCanvas::keep_scroll_steps() {
    horizontalScrollBar()->setSingleStep(SCROLL_STEP);
    verticalScrollBar()->setSingleStep(SCROLL_STEP);
}

}  // namespace brimvane
