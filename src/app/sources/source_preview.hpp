#pragma once
// The preview of the selected source: the image at one image pixel per device pixel, centred
// while it is smaller than the canvas and scrollable from its top-left corner while it is larger,
// or a centred message ("No image selected", "Loading...", why a source cannot be shown).

#include <filesystem>
#include <memory>
#include <stop_token>

#include <QWidget>

class QGraphicsItem;
class QGraphicsTextItem;
class QImage;
class QRect;

namespace brimvane {

class PreviewCanvas;

class SourcePreview : public QWidget {
    Q_OBJECT
  public:
    explicit SourcePreview(QWidget* parent = nullptr);
    // Stops a decode under way without waiting for it: it ends on its own thread at its next check.
    ~SourcePreview() override;

    // How many preview decodes of the process are still running, stopped ones included: the
    // window program ends without waiting for them.
    static int decodes_running();

    // Shows "Loading..." and decodes `path` off the UI thread; shows the image once decoded
    // unless another request came in meanwhile.
    void show_source(const std::filesystem::path& path);
    // Shows "No image selected" and drops any decode under way.
    void show_nothing();

  signals:
    // After a decode of `path` ended: why the file cannot be read, or empty when it was read.
    void source_read(const std::filesystem::path& path, const QString& failure);

  private:
    void show_message(const QString& message);
    // Shows a decoded source, `image` placed at the origin of `picture` (which may be larger), or
    // why it could not be decoded when `failure` is not empty.
    void show_decoded(const QImage& image, const QRect& picture, const QString& failure);
    void centre_if_smaller();
    // Wraps the message on show to the canvas's width.
    void fit_message();

    PreviewCanvas* canvas_;
    // The message or image on show.
    QGraphicsItem* item_ = nullptr;
    // The same item while it is a message, else none.
    QGraphicsTextItem* message_ = nullptr;
    // The latest request's number, so that older results are dropped, and the stop of its decode:
    // a new request stops the one before.
    int request_ = 0;
    std::stop_source stop_;
    // Where a decode posts its result; emptied when the preview goes, so that a decode that ends
    // later posts nowhere.
    struct Receiver;
    std::shared_ptr<Receiver> receiver_;
};

}  // namespace brimvane
