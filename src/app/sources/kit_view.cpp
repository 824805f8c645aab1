#include "kit_view.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

#include "brimvane/converter.hpp"
#include "brimvane/errors.hpp"
#include "parts/accessibility.hpp"
#include "parts/qt_text.hpp"
#include "theme/theme.hpp"

namespace brimvane {

namespace {

// Logical pixels: space around the kit, between renderings, and above each label.
constexpr int MARGIN = 12;
constexpr int GAP = 16;
constexpr int LABEL_GAP = 4;
// The side of one checkerboard square, in logical pixels.
constexpr int CHECK = 8;

int to_device(int logical, qreal ratio) {
    return static_cast<int>(std::lround(logical * ratio));
}

QString size_label(int size) {
    return QStringLiteral("%1x%1").arg(size);
}

QString not_shown_note(const std::vector<int>& sizes) {
    QStringList texts;
    for (const int size : sizes) {
        texts << QString::number(size);
    }
    return QStringLiteral("Too large to preview: ") + texts.join(QStringLiteral(", "));
}

}  // namespace

// Draws the kit's renderings at their device-pixel places, their labels and the note, or the
// message centred; KitView decides the places.
class KitSheet : public QWidget {
  public:
    explicit KitSheet(const KitView& view) : view_(view) {}

    // The renderings premultiplied for drawing, in the order of the view's tiles.
    std::vector<QImage> painted;
    // Where the note's line starts, in device pixels.
    QPoint note_at;
    // The device pixel ratio the places were worked out for, and how to work them out again
    // when the window has moved to a screen of another scale.
    qreal laid_out_ratio = 0;
    std::function<void()> lay_out_again;

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme_palette().field);
        if (!view_.message().isEmpty()) {
            paint_message(painter);
            return;
        }
        const qreal ratio = devicePixelRatioF();
        if (ratio != laid_out_ratio && lay_out_again) {
            QTimer::singleShot(0, this, lay_out_again);
        }
        painter.save();
        // Device pixels from here on: each rendering is copied, never resampled.
        painter.scale(1 / ratio, 1 / ratio);
        const QPixmap checks = checkerboard(to_device(CHECK, ratio));
        for (std::size_t i = 0; i < view_.tiles().size() && i < painted.size(); ++i) {
            const QRect box = view_.tiles()[i].device_rect;
            painter.setBrushOrigin(box.topLeft());
            painter.fillRect(box, QBrush(checks));
            painter.drawImage(box.topLeft(), painted[i]);
        }
        painter.restore();
        painter.setPen(theme_palette().muted);
        const int line = fontMetrics().height();
        for (const KitView::Tile& tile : view_.tiles()) {
            const QRectF box(tile.device_rect.left() / ratio, tile.device_rect.top() / ratio,
                             tile.device_rect.width() / ratio, tile.device_rect.height() / ratio);
            const QString label = size_label(tile.size);
            const qreal width =
                std::max<qreal>(box.width(), fontMetrics().horizontalAdvance(label));
            painter.drawText(
                QRectF(box.center().x() - width / 2, box.bottom() + LABEL_GAP, width, line),
                Qt::AlignHCenter | Qt::AlignTop, label);
        }
        if (!view_.note().isEmpty()) {
            painter.drawText(
                QPointF(note_at.x() / ratio, note_at.y() / ratio + fontMetrics().ascent()),
                view_.note());
        }
    }

  private:
    // Two squares of each colour in a tile twice their side.
    static QPixmap checkerboard(int side) {
        QPixmap tile(2 * side, 2 * side);
        tile.setDevicePixelRatio(1);
        QPainter painter(&tile);
        painter.fillRect(0, 0, 2 * side, 2 * side, theme_palette().panel_alt);
        painter.fillRect(side, 0, side, side, theme_palette().border);
        painter.fillRect(0, side, side, side, theme_palette().border);
        return tile;
    }

    // The message's lines centred against each other and in the view (the sheet fills it then).
    void paint_message(QPainter& painter) {
        painter.setPen(theme_palette().muted);
        painter.drawText(rect().adjusted(MARGIN, MARGIN, -MARGIN, -MARGIN),
                         Qt::AlignCenter | Qt::TextWordWrap, view_.message());
    }

    const KitView& view_;
};

KitView::KitView(QWidget* parent) : QScrollArea(parent), sheet_(new KitSheet(*this)) {
    setObjectName(QStringLiteral("kit_view"));
    // The view and its drawing area, which screen readers list as a control of its own.
    for (QWidget* part : {static_cast<QWidget*>(this), viewport()}) {
        part->setAccessibleName(QStringLiteral("Kit preview"));
        part->setAccessibleDescription(QStringLiteral(
            "The selected image at every size of the form, as the kit's PNG files will hold it"));
    }
    name_scroll_bars(*this, QStringLiteral("Kit preview"));
    // A stop of the tab order, as the source preview is: the arrow keys scroll the kit.
    setFocusPolicy(Qt::StrongFocus);
    setWidget(sheet_);
    sheet_->lay_out_again = [this] { lay_out(); };
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // As in the source preview; scroll bars that come and go would change the width rows wrap at.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    settle_.setSingleShot(true);
    settle_.setInterval(SETTLE_TIME);
    connect(&settle_, &QTimer::timeout, this, [this] { render_now(); });
    pool_.setMaxThreadCount(1);
    message_ = QStringLiteral("No image selected");
}

KitView::~KitView() {
    // A rendering in flight posts to this view when it ends: stop it and wait.
    stop_.request_stop();
    pool_.clear();
    pool_.waitForDone();
}

QWidget& KitView::sheet() {
    return *sheet_;
}

void KitView::set_source(const std::optional<std::filesystem::path>& source) {
    if (source == source_) {
        return;
    }
    source_ = source;
    // Another source's renderings would mislead while the new ones are made.
    if (source_) {
        show_message(QStringLiteral("Loading..."));
    }
    schedule();
}

void KitView::set_sizes(const QString& sizes) {
    if (sizes != sizes_) {
        sizes_ = sizes;
        schedule();
    }
}

void KitView::set_fit(FitMode fit) {
    if (fit != fit_) {
        fit_ = fit;
        schedule();
    }
}

void KitView::set_background(const QString& background) {
    if (background != background_) {
        background_ = background;
        schedule();
    }
}

void KitView::set_settle_time(std::chrono::milliseconds wait) {
    // An active timer starts again with the new interval.
    settle_.setInterval(wait);
}

void KitView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    lay_out();
    // Nothing is being typed into a view that just appeared: no need to wait.
    if (out_of_date_ && !settle_.isActive()) {
        render_now();
    }
}

void KitView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    lay_out();
}

void KitView::schedule() {
    out_of_date_ = true;
    // Whatever is being rendered no longer matches the form: stop it, and drop its result.
    ++request_;
    stop_.request_stop();
    if (isVisible()) {
        settle_.start();
    }
}

void KitView::render_now() {
    out_of_date_ = false;
    ++request_;
    stop_.request_stop();
    stop_ = std::stop_source();
    pool_.clear();
    if (!source_) {
        show_message(QStringLiteral("No image selected"));
        return;
    }
    std::vector<int> sizes;
    const std::string background = to_utf8(background_);
    try {
        sizes = parse_sizes(to_utf8(sizes_));
        check_background(background);
    } catch (const Error& error) {
        show_message(shown_text(error.what()));
        return;
    }
    if (tiles_.empty()) {
        show_message(QStringLiteral("Loading..."));
    }
    ++in_flight_;
    pool_.start([this, request = request_, source = *source_, sizes = std::move(sizes), fit = fit_,
                 background, stop = stop_.get_token()] {
        std::vector<Tile> tiles;
        QString note;
        QString failure;
        bool cancelled = false;
        try {
            const KitPreview kit = renderer_.render(source, sizes, fit, background, stop);
            for (const Image& rendering : kit.renderings) {
                QImage image(rendering.pixels.data(), rendering.width, rendering.height,
                             qsizetype(rendering.width) * 4, QImage::Format_RGBA8888);
                tiles.push_back({rendering.width, image.copy(), {}});
            }
            if (!kit.not_shown.empty()) {
                note = not_shown_note(kit.not_shown);
            }
        } catch (const Cancelled&) {
            cancelled = true;
        } catch (const std::exception& error) {
            failure = shown_text(error.what());
        }
        // Every rendering reports back, a stopped one too, so that the view knows when none is
        // left under way.
        QMetaObject::invokeMethod(
            this,
            [this, request, cancelled, source, tiles = std::move(tiles), note, failure]() mutable {
                --in_flight_;
                if (cancelled || request != request_) {
                    return;
                }
                emit source_read(source, failure);
                if (!failure.isEmpty()) {
                    show_message(QStringLiteral("Preview unavailable\n") + failure);
                } else {
                    show_rendered(std::move(tiles), note);
                }
            },
            Qt::QueuedConnection);
    });
}

void KitView::show_message(const QString& text) {
    message_ = text;
    note_.clear();
    tiles_.clear();
    sheet_->painted.clear();
    lay_out();
    if (text != QStringLiteral("Loading...")) {
        emit shown();
    }
}

void KitView::show_rendered(std::vector<Tile> tiles, const QString& note) {
    // A kit that replaces a message is seen from its top-left corner, smallest sizes first; a
    // kit redrawn after an edit keeps the place the user scrolled to.
    const bool fresh = tiles_.empty();
    message_.clear();
    note_ = note;
    tiles_ = std::move(tiles);
    sheet_->painted.clear();
    for (const Tile& tile : tiles_) {
        sheet_->painted.push_back(tile.image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    lay_out();
    if (fresh) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    emit shown();
}

// Places the renderings in rows that wrap at the visible width, tops aligned and each label under
// its rendering, all on whole device pixels; each row is centred where it is narrower than the
// view and the kit where it is lower.
void KitView::lay_out() {
    const QSize visible = viewport()->size();
    if (!message_.isEmpty()) {
        sheet_->resize(visible);
        sheet_->update();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QFontMetrics metrics = sheet_->fontMetrics();
    const Spacing spacing{to_device(MARGIN, ratio), to_device(GAP, ratio),
                          to_device(LABEL_GAP + metrics.height(), ratio)};
    // Each cell is as wide as its rendering or its label, whichever is wider.
    std::vector<int> cells(tiles_.size());
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        cells[i] =
            std::max(tiles_[i].size,
                     to_device(metrics.horizontalAdvance(size_label(tiles_[i].size)), ratio));
    }
    const int view_width = to_device(visible.width(), ratio);
    const std::vector<Row> rows =
        wrap_into_rows(cells, spacing.gap, std::max(1, view_width - 2 * spacing.margin));

    const int note_width = note_.isEmpty() ? 0 : to_device(metrics.horizontalAdvance(note_), ratio);
    int widest = note_width;
    int height = note_.isEmpty() ? -spacing.gap : to_device(metrics.height(), ratio);
    for (const Row& row : rows) {
        widest = std::max(widest, row.width);
        height += row.tallest + spacing.label_band + spacing.gap;
    }
    height = std::max(0, height);

    const auto centred = [&](int width) {
        return std::max(spacing.margin, (view_width - width) / 2);
    };
    const int top = std::max(spacing.margin, (to_device(visible.height(), ratio) - height) / 2);
    const int below = place_rows(rows, cells, spacing, top, centred);
    sheet_->note_at = QPoint(centred(note_width), below);
    sheet_->laid_out_ratio = ratio;
    const auto logical = [ratio](int device) {
        return static_cast<int>(std::ceil(device / ratio));
    };
    sheet_->resize(std::max(visible.width(), logical(centred(widest) + widest + spacing.margin)),
                   std::max(visible.height(), logical(top + height + spacing.margin)));
    sheet_->update();
}

std::vector<KitView::Row> KitView::wrap_into_rows(const std::vector<int>& cells, int gap,
                                                  int room) const {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (rows.empty() || rows.back().width + gap + cells[i] > room) {
            rows.emplace_back();
        } else {
            rows.back().width += gap;
        }
        rows.back().tiles.push_back(i);
        rows.back().width += cells[i];
        rows.back().tallest = std::max(rows.back().tallest, tiles_[i].size);
    }
    return rows;
}

int KitView::place_rows(const std::vector<Row>& rows, const std::vector<int>& cells,
                        const Spacing& spacing, int top, const std::function<int(int)>& row_start) {
    int y = top;
    for (const Row& row : rows) {
        int x = row_start(row.width);
        for (const std::size_t i : row.tiles) {
            const int size = tiles_[i].size;
            tiles_[i].device_rect = QRect(x + (cells[i] - size) / 2, y, size, size);
            x += cells[i] + spacing.gap;
        }
        y += row.tallest + spacing.label_band + spacing.gap;
    }
    return y;
}

}  // namespace brimvane
