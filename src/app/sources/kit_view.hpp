#pragma once
// The kit view: the selected source rendered by the engine at every size of the form, side by
// side at one image pixel per device pixel, on a checkerboard where transparent, each labelled
// with its size. It renders off the UI thread a short while after the last edit, and only while
// it is visible.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include <QImage>
#include <QRect>
#include <QScrollArea>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include "brimvane/choices.hpp"
#include "brimvane/kit_preview.hpp"

namespace brimvane {

class KitSheet;

class KitView : public QScrollArea {
    Q_OBJECT

  public:
    // How long the view waits after an edit before it renders, so that typing renders once.
    static constexpr std::chrono::milliseconds SETTLE_TIME{250};

    // One shown rendering: its size, the engine's pixels (straight alpha) and where it lies on
    // the scrolled sheet, in device pixels.
    struct Tile {
        int size = 0;
        QImage image;
        QRect device_rect;
    };

    explicit KitView(QWidget* parent = nullptr);
    ~KitView() override;
    KitView(const KitView&) = delete;
    KitView& operator=(const KitView&) = delete;

    // The source to render, or none ("No image selected").
    void set_source(const std::optional<std::filesystem::path>& source);
    // The form's values as the user typed or chose them.
    void set_sizes(const QString& sizes);
    void set_fit(FitMode fit);
    void set_background(const QString& background);
    // How long edits must rest before the view renders; a wait under way starts again with it.
    void set_settle_time(std::chrono::milliseconds wait);

    // The text shown instead of renderings, or empty while renderings show.
    QString message() const { return message_; }
    // The line under the renderings naming the sizes left out, or empty.
    QString note() const { return note_; }
    const std::vector<Tile>& tiles() const { return tiles_; }
    // Whether a rendering is under way or its result, shown or dropped, has yet to reach the
    // view.
    bool rendering() const { return in_flight_ > 0; }
    // The scrolled widget the renderings are drawn on.
    QWidget& sheet();

  signals:
    // A new state is on display: renderings, or a message other than "Loading...".
    void shown();
    // After a rendering of `source`: why it cannot be read, or empty when it was rendered.
    void source_read(const std::filesystem::path& source, const QString& failure);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Restarts the settle timer; a hidden view only remembers that it is out of date.
    void schedule();
    void render_now();
    void show_message(const QString& text);
    void show_rendered(std::vector<Tile> tiles, const QString& note);
    void lay_out();
    // Device pixels around the kit, between renderings, and of a label with its gap.
    struct Spacing {
        int margin;
        int gap;
        int label_band;
    };
    // Renderings side by side, as many as fit the room; `width` includes the gaps.
    struct Row {
        std::vector<std::size_t> tiles;
        int width = 0;
        int tallest = 0;
    };
    // The tiles' cells (`cells`, device pixels wide) in rows no wider than `room`.
    std::vector<Row> wrap_into_rows(const std::vector<int>& cells, int gap, int room) const;
    // Sets the tiles' places, row by row from `top`, each row from `row_start(its width)`;
    // returns the height below the last row.
    int place_rows(const std::vector<Row>& rows, const std::vector<int>& cells,
                   const Spacing& spacing, int top, const std::function<int(int)>& row_start);

    std::optional<std::filesystem::path> source_;
    QString sizes_;
    FitMode fit_ = FitMode::contain;
    QString background_ = QStringLiteral("transparent");

    QString message_;
    QString note_;
    std::vector<Tile> tiles_;
    bool out_of_date_ = true;

    QTimer settle_;
    // Keeps the decoded source between renderings, so that editing the background or a size
    // does not read the file again.
    KitRenderer renderer_;
    // One rendering at a time; a newer request stops the running one and drops its result.
    QThreadPool pool_;
    std::stop_source stop_;
    int request_ = 0;
    // Renderings started whose result has not reached the view yet.
    int in_flight_ = 0;

    KitSheet* sheet_;
};

}  // namespace brimvane
