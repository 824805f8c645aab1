#include "source_preview.hpp"

#include <algorithm>

#include <QGraphicsPixmapItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QMetaObject>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include "brimvane/converter.hpp"
#include "preview_canvas.hpp"
#include "theme.hpp"

namespace brimvane {

namespace {
// Logical pixels kept free beside a message.
constexpr int MESSAGE_MARGIN = 12;
}  // namespace

SourcePreview::SourcePreview(QWidget* parent) : QWidget(parent), canvas_(new PreviewCanvas(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    canvas_->setObjectName(QStringLiteral("preview"));
    canvas_->setMinimumHeight(60);
    // The view and its drawing area, which screen readers list as a control of its own.
    for (QWidget* part : {static_cast<QWidget*>(canvas_), canvas_->viewport()}) {
        part->setAccessibleName(QStringLiteral("Source preview"));
        part->setAccessibleDescription(
            QStringLiteral("The selected image at full size, or why it cannot be shown"));
    }
    layout->addWidget(canvas_);
    connect(canvas_, &PreviewCanvas::resized, this, &SourcePreview::centre_if_smaller);
    pool_.setMaxThreadCount(1);
    show_message(QStringLiteral("No image selected"));
}

SourcePreview::~SourcePreview() {
    pool_.clear();
    pool_.waitForDone();
}

void SourcePreview::show_nothing() {
    ++request_;
    show_message(QStringLiteral("No image selected"));
}

void SourcePreview::show_message(const QString& message) {
    canvas_->scene()->clear();
    auto* text = new QGraphicsTextItem();
    text->setDefaultTextColor(theme_palette().muted);
    text->setFont(canvas_->font());
    text->document()->setDocumentMargin(0);
    text->setPlainText(message);
    // Lines centred against each other within the widest one; a line wider than the canvas
    // wraps, between words where it can.
    QTextOption centred = text->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->document()->setDefaultTextOption(centred);
    text->setPos(12, 12);
    canvas_->scene()->addItem(text);
    item_ = text;
    message_ = text;
    fit_message();
    canvas_->set_scroll_region(QRect(0, 0, 1, 1));
    canvas_->scroll_to_start();
    QTimer::singleShot(0, this, &SourcePreview::centre_if_smaller);
}

void SourcePreview::fit_message() {
    if (message_ == nullptr) {
        return;
    }
    // As wide as its widest line, within the canvas less a margin on each side.
    message_->setTextWidth(-1);
    const qreal room = std::max(1, canvas_->canvas_width() - 2 * MESSAGE_MARGIN);
    message_->setTextWidth(std::min(message_->document()->idealWidth(), room));
}

void SourcePreview::centre_if_smaller() {
    if (item_ == nullptr) {
        return;
    }
    fit_message();
    const QRect box = item_->sceneBoundingRect().toAlignedRect();
    if (box.isEmpty()) {
        return;
    }
    const int canvas_width = canvas_->canvas_width();
    const int canvas_height = canvas_->canvas_height();
    // Both sizes are positive here, so integer division rounds down.
    const int x = std::max(0, (canvas_width - box.width()) / 2);
    const int y = std::max(0, (canvas_height - box.height()) / 2);
    item_->setPos(x, y);
    const QRect moved = item_->sceneBoundingRect().toAlignedRect();
    const int left = std::min(0, moved.left());
    const int top = std::min(0, moved.top());
    const int right = std::max(canvas_width, moved.left() + moved.width());
    const int bottom = std::max(canvas_height, moved.top() + moved.height());
    canvas_->set_scroll_region(QRect(left, top, right - left, bottom - top));
}

void SourcePreview::show_source(const std::filesystem::path& path) {
    const int request = ++request_;
    show_message(QStringLiteral("Loading..."));
    // Large photos take a second or more to decode: off the UI thread, one at a time, and a
    // result that a newer selection has overtaken is dropped. Requests not started yet are
    // forgotten, so stepping through photos waits for one decode at most.
    pool_.clear();
    pool_.start([this, path, request] {
        QImage image;
        QString failure;
        try {
            const Image decoded = decode_image(path);
            image = QImage(decoded.pixels.data(), decoded.width, decoded.height,
                           qsizetype(decoded.width) * 4, QImage::Format_RGBA8888)
                        .copy();
            if (image.isNull() && decoded.width > 0 && decoded.height > 0) {
                throw Error("The image is too large to display.");
            }
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, request, image = std::move(image), failure] {
                if (request == request_) {
                    show_decoded(image, failure);
                }
            },
            Qt::QueuedConnection);
    });
}

void SourcePreview::show_decoded(const QImage& image, const QString& failure) {
    QPixmap pixmap = failure.isEmpty() ? QPixmap::fromImage(image) : QPixmap();
    if (!failure.isEmpty() || (pixmap.isNull() && !image.isNull())) {
        show_message(
            QStringLiteral("Preview unavailable\n") +
            (failure.isEmpty() ? QStringLiteral("The image is too large to display.") : failure));
        return;
    }
    // One image pixel per device pixel, whatever the screen's scale.
    pixmap.setDevicePixelRatio(canvas_->devicePixelRatioF());
    canvas_->scene()->clear();
    message_ = nullptr;
    item_ = canvas_->scene()->addPixmap(pixmap);
    item_->setPos(0, 0);
    canvas_->set_scroll_region(item_->boundingRect().toAlignedRect());
    canvas_->scroll_to_start();
    QTimer::singleShot(0, this, &SourcePreview::centre_if_smaller);
}

}  // namespace brimvane
