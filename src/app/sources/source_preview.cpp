#include "source_preview.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QMetaObject>
#include <QRect>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include "brimvane/decode.hpp"
#include "brimvane/errors.hpp"
#include "parts/accessibility.hpp"
#include "parts/qt_text.hpp"
#include "preview_canvas.hpp"
#include "theme/theme.hpp"

namespace brimvane {

namespace {
// Logical pixels kept free beside a message.
constexpr int MESSAGE_MARGIN = 12;

std::atomic<int> running_decodes{0};

}  // namespace

struct SourcePreview::Receiver {
    std::mutex mutex;
    SourcePreview* preview;
};

int SourcePreview::decodes_running() {
    return running_decodes.load();
}

SourcePreview::SourcePreview(QWidget* parent)
    : QWidget(parent), canvas_(new PreviewCanvas(this)), receiver_(new Receiver{{}, this}) {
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
    name_scroll_bars(*canvas_, QStringLiteral("Source preview"));
    layout->addWidget(canvas_);
    connect(canvas_, &PreviewCanvas::resized, this, &SourcePreview::centre_if_smaller);
    show_message(QStringLiteral("No image selected"));
}

SourcePreview::~SourcePreview() {
    stop_.request_stop();
    const std::lock_guard lock(receiver_->mutex);
    receiver_->preview = nullptr;
}

void SourcePreview::show_nothing() {
    ++request_;
    stop_.request_stop();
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
    // Large photos take a second or more to decode: off the UI thread, and a newer selection
    // stops the decode it overtakes, whose result is dropped, so stepping through photos never
    // queues decodes. Nothing waits for a decode: the window and the program may end first.
    stop_.request_stop();
    stop_ = std::stop_source();
    const auto decode = [receiver = receiver_, path, request, stop = stop_.get_token()] {
        QImage image;
        QRect picture;
        QString failure;
        bool read = false;
        try {
            const PlacedImage decoded = decode_placed_image(path, stop);
            read = true;
            const Image& pixels = decoded.image;
            image = QImage(pixels.pixels.data(), pixels.width, pixels.height,
                           qsizetype(pixels.width) * 4, QImage::Format_RGBA8888)
                        .copy();
            if (image.isNull() && pixels.width > 0 && pixels.height > 0) {
                throw Error("The image is too large to display.");
            }
            picture = QRect(-decoded.left, -decoded.top, decoded.width, decoded.height);
        } catch (const Cancelled&) {
            --running_decodes;
            return;
        } catch (const std::exception& error) {
            failure = shown_text(error.what());
        }
        {
            const std::lock_guard lock(receiver->mutex);
            if (SourcePreview* preview = receiver->preview; preview != nullptr) {
                QMetaObject::invokeMethod(
                    preview,
                    [preview, path, request, read, image = std::move(image), picture, failure] {
                        if (request == preview->request_) {
                            preview->show_decoded(image, picture, failure);
                            emit preview->source_read(path, read ? QString() : failure);
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
        --running_decodes;
    };
    ++running_decodes;
    try {
        std::thread(decode).detach();
    } catch (const std::system_error& error) {
        --running_decodes;
        show_decoded(QImage(), QRect(), shown_text(error.what()));
    }
}

void SourcePreview::show_decoded(const QImage& image, const QRect& picture,
                                 const QString& failure) {
    QPixmap pixmap = failure.isEmpty() ? QPixmap::fromImage(image) : QPixmap();
    if (!failure.isEmpty() || (pixmap.isNull() && !image.isNull())) {
        show_message(
            QStringLiteral("Preview unavailable\n") +
            (failure.isEmpty() ? QStringLiteral("The image is too large to display.") : failure));
        return;
    }
    // One image pixel per device pixel, whatever the screen's scale.
    const qreal ratio = canvas_->devicePixelRatioF();
    pixmap.setDevicePixelRatio(ratio);
    canvas_->scene()->clear();
    message_ = nullptr;
    if (picture.topLeft() == QPoint(0, 0) && picture.size() == image.size()) {
        item_ = canvas_->scene()->addPixmap(pixmap);
    } else {
        // A picture of which the file delivers only a part: that part is placed on an empty
        // rectangle of the picture's size, which shows as the transparent rest would.
        auto* whole = canvas_->scene()->addRect(
            QRectF(0, 0, picture.width() / ratio, picture.height() / ratio), Qt::NoPen,
            Qt::NoBrush);
        auto* part = new QGraphicsPixmapItem(pixmap, whole);
        part->setPos(-picture.left() / ratio, -picture.top() / ratio);
        item_ = whole;
    }
    item_->setPos(0, 0);
    canvas_->set_scroll_region(item_->boundingRect().toAlignedRect());
    canvas_->scroll_to_start();
    QTimer::singleShot(0, this, &SourcePreview::centre_if_smaller);
}

}  // namespace brimvane
