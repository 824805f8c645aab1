// The source list and the preview of the selected source.
#include <algorithm>

#include <QGraphicsPixmapItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QListWidget>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

#include "brimvane/converter.hpp"
#include "brimvane_app.hpp"
#include "preview_canvas.hpp"
#include "qt_text.hpp"
#include "theme.hpp"

namespace brimvane {

namespace {

// "Supported images (*.bmp *.gif ...)" from the accepted extensions, then "All files (*)".
QStringList image_filters() {
    std::vector<std::string_view> extensions(SUPPORTED_INPUTS.begin(), SUPPORTED_INPUTS.end());
    std::sort(extensions.begin(), extensions.end());
    QStringList patterns;
    for (const std::string_view extension : extensions) {
        patterns << QLatin1Char('*') + to_qstring(extension);
    }
    return {QStringLiteral("Supported images (%1)").arg(patterns.join(QLatin1Char(' '))),
            QStringLiteral("All files (*)")};
}

}  // namespace

void BrimvaneApp::add_files() {
    const QStringList chosen =
        _dialogs->open_files(this, QStringLiteral("Select images to Brimvane"), image_filters());
    std::vector<std::filesystem::path> paths;
    for (const QString& text : chosen) {
        paths.push_back(path_from(text));
    }
    _add_sources(paths);
}

// Relative paths are resolved against the working directory, so a file named both ways is later
// found to be a duplicate. Nothing is normalised: "/a/../b.png" and "/b.png" count as two sources.
void BrimvaneApp::open_files(const QStringList& paths) {
    std::vector<std::filesystem::path> absolute;
    for (const QString& text : paths) {
        absolute.push_back(std::filesystem::absolute(path_from(text)));
    }
    _add_sources(absolute);
}

// Keeps source_files and the rows of file_list in step: row i shows source_files[i], which removal
// and preview rely on. A path given twice is added once.
void BrimvaneApp::_add_sources(const std::vector<std::filesystem::path>& paths) {
    for (const std::filesystem::path& path : paths) {
        // Paths compare component by component, without asking the file system.
        if (std::find(source_files.begin(), source_files.end(), path) != source_files.end()) {
            continue;
        }
        source_files.push_back(path);
        // Constructing the item with file_list appends it as the last row, owned by the list.
        auto* item = new QListWidgetItem(path_text(path), file_list);
        item->setToolTip(item->text());
    }
    if (source_files.empty()) {
        return;
    }
    // _select_row keeps the list quiet, so the preview is asked for here, even when every path was
    // a duplicate.
    _select_row(0);
    _show_preview();
    _show_source_count();
}

void BrimvaneApp::_show_source_count() {
    status_var.set(QStringLiteral("%1 source image(s) loaded.").arg(source_files.size()));
}

// Selects one row without the selection-changed handler: callers preview it themselves.
void BrimvaneApp::_select_row(int row) {
    const QSignalBlocker quiet(file_list);
    file_list->clearSelection();
    file_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

// Collects the row numbers first, because removal changes the selection. Once sorted, rows
// descends, so back() is the lowest: with rows 1 and 3 of five removed, min(1, 2) selects row 1,
// formerly row 2; with only row 4 removed, min(4, 3) selects row 3.
void BrimvaneApp::remove_selected() {
    std::vector<int> rows;
    for (const QModelIndex& index : file_list->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    if (rows.empty()) {
        return;
    }
    // From the highest row down, so that the rows not yet removed keep their numbers.
    std::sort(rows.rbegin(), rows.rend());
    {
        // A handler called halfway through would find the list and source_files out of step.
        const QSignalBlocker quiet(file_list);
        for (const int row : rows) {
            // takeItem gives up ownership, so the item must be deleted here.
            delete file_list->takeItem(row);
            source_files.erase(source_files.begin() + row);
        }
    }
    _show_source_count();
    if (source_files.empty()) {
        // Raising the number outdates a decode still under way, so its result cannot replace the
        // message.
        ++_preview_request;
        preview_image.reset();
        preview_item = nullptr;
        _set_preview_message(QStringLiteral("No image selected"));
        return;
    }
    // The neighbour: the row that moved up into the first removed place, or the new last row.
    _select_row(std::min(rows.back(), int(source_files.size()) - 1));
    _show_preview();
}

void BrimvaneApp::clear_files() {
    source_files.clear();
    {
        const QSignalBlocker quiet(file_list);
        file_list->clear();
    }
    _show_source_count();
    ++_preview_request;
    preview_image.reset();
    preview_item = nullptr;
    _set_preview_message(QStringLiteral("No image selected"));
}

void BrimvaneApp::_set_preview_message(const QString& message) {
    // clear() deletes the scene's items, so an old text or pixmap item is gone before the new text
    // takes its place.
    preview->scene()->clear();
    auto* text = new QGraphicsTextItem();
    text->setDefaultTextColor(theme_color("muted"));
    text->setFont(preview->font());
    text->document()->setDocumentMargin(0);
    text->setPlainText(message);
    // Lines centred against each other within the widest one.
    QTextOption centred = text->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    text->document()->setDefaultTextOption(centred);
    text->setTextWidth(text->document()->idealWidth());
    text->setPos(12, 12);
    preview->scene()->addItem(text);
    preview_item = text;
    preview->set_scroll_region(QRect(0, 0, 1, 1));
    preview->scroll_to_start();
    // Runs once control is back in the event loop and centres whatever item is shown by then; with
    // this as context, it is dropped if the window is gone.
    QTimer::singleShot(0, this, [this] { _center_preview_if_smaller(); });
}

// In a 400x300 canvas, a 1000x200 item goes to (0, 50) with a scroll region of 1000x300; a 100x50
// item goes to (150, 125) and the region is just the canvas.
void BrimvaneApp::_center_preview_if_smaller() {
    if (preview_item == nullptr) {
        return;
    }
    const QRect box = preview_item->sceneBoundingRect().toAlignedRect();
    if (box.isEmpty()) {
        return;
    }
    const int canvas_width = preview->canvas_width();
    const int canvas_height = preview->canvas_height();
    // Both sizes are positive here, so integer division rounds down.
    const int x = std::max(0, (canvas_width - box.width()) / 2);
    const int y = std::max(0, (canvas_height - box.height()) / 2);
    preview_item->setPos(x, y);
    const QRect moved = preview_item->sceneBoundingRect().toAlignedRect();
    const int left = std::min(0, moved.left());
    const int top = std::min(0, moved.top());
    const int right = std::max(canvas_width, moved.left() + moved.width());
    const int bottom = std::max(canvas_height, moved.top() + moved.height());
    preview->set_scroll_region(QRect(left, top, right - left, bottom - top));
}

void BrimvaneApp::_show_preview() {
    const QModelIndexList selected = file_list->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return;
    }
    int row = selected.front().row();
    for (const QModelIndex& index : selected) {
        row = std::min(row, index.row());
    }
    const std::filesystem::path path = source_files.at(std::size_t(row));
    // The job carries this number; a later selection, or emptying the list, raises the counter and
    // so outdates it.
    const int request = ++_preview_request;
    preview_image.reset();
    preview_item = nullptr;
    _set_preview_message(QStringLiteral("Loading..."));
    // Large photos take a second or more to decode: off the UI thread, one at a time, and a
    // result that a newer selection has overtaken is dropped. Requests not started yet are
    // forgotten, so stepping through photos waits for one decode at most.
    _preview_pool.clear();
    // The job works on its own copies of path and request and uses this only to post the result,
    // so the window must outlive it.
    _preview_pool.start([this, path, request] {
        QImage image;
        QString failure;
        try {
            const Image decoded = decode_image(path);
            // QImage only wraps the buffer of decoded, which ends with this block; copy() gives
            // the image its own pixels. A row takes four bytes per pixel, 400 for a width of 100,
            // widened before multiplying so that int cannot overflow.
            image = QImage(decoded.pixels.data(), decoded.width, decoded.height,
                           qsizetype(decoded.width) * 4, QImage::Format_RGBA8888)
                        .copy();
            // A null image despite positive sides means QImage could not hold it. One with a zero
            // side passes on without a failure.
            if (image.isNull() && decoded.width > 0 && decoded.height > 0) {
                throw Error("The image is too large to display.");
            }
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        // Queued to the window's thread, so the counter is compared and the scene changed there,
        // not in the job.
        QMetaObject::invokeMethod(
            this,
            [this, request, image = std::move(image), failure] {
                if (request == _preview_request) {
                    _show_decoded(image, failure);
                }
            },
            Qt::QueuedConnection);
    });
}

void BrimvaneApp::_show_decoded(const QImage& image, const QString& failure) {
    QPixmap pixmap = failure.isEmpty() ? QPixmap::fromImage(image) : QPixmap();
    if (!failure.isEmpty() || (pixmap.isNull() && !image.isNull())) {
        preview_image.reset();
        preview_item = nullptr;
        _set_preview_message(
            QStringLiteral("Preview unavailable\n") +
            (failure.isEmpty() ? QStringLiteral("The image is too large to display.") : failure));
        return;
    }
    // One image pixel per device pixel, whatever the screen's scale.
    pixmap.setDevicePixelRatio(preview->devicePixelRatioF());
    preview_image = std::move(pixmap);
    // Deletes the message item that preview_item may still point to, so the pointer must be
    // replaced before anything uses it.
    preview->scene()->clear();
    preview_item = preview->scene()->addPixmap(*preview_image);
    preview_item->setPos(0, 0);
    // Measured in logical pixels: 800 image pixels at a ratio of 2 make a region 400 wide.
    // Centring later widens it to at least the canvas.
    preview->set_scroll_region(preview_item->boundingRect().toAlignedRect());
    preview->scroll_to_start();
    QTimer::singleShot(0, this, [this] { _center_preview_if_smaller(); });
}

}  // namespace brimvane
