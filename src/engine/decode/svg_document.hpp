#pragma once
// SVG and SVGZ sources: recognised by their content, parsed once by librsvg, and drawn afresh at
// every size into a given rectangle, never rasterised once and resampled. A document loads
// nothing beside itself: no file, no URL (only data: URLs inside it), so the file read once is
// all that is ever read.

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "brimvane/choices.hpp"
#include "brimvane/errors.hpp"
#include "brimvane/image.hpp"

namespace brimvane::detail {

// Whether `bytes` is gzip data (an SVGZ candidate).
bool is_gzip(std::string_view bytes);

// Whether `text` is XML text whose first element is <svg> (with any namespace prefix): an
// optional byte-order mark, then only white space, the XML declaration, processing instructions,
// comments and a document type before it.
bool looks_like_svg(std::string_view text);

// Where a document lands on a canvas: its whole viewport mapped onto the rectangle at (`x`, `y`)
// of `width` x `height` canvas pixels, each axis scaled on its own.
struct Placement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// A parsed document and its intrinsic size in pixels (from its width and height, else its
// viewBox). Drawing is serialised, as librsvg's handle may be used by one thread at a time.
class VectorDocument {
  public:
    VectorDocument(const VectorDocument&) = delete;
    VectorDocument& operator=(const VectorDocument&) = delete;
    ~VectorDocument();

    // Parses `bytes` (SVG, or SVGZ when gzip), whose errors name `path`. Throws UnreadableImage
    // for damaged gzip data, content that is no SVG document, one librsvg refuses, or one of
    // neither a size nor a viewBox; Cancelled once `stop` is requested.
    static std::shared_ptr<const VectorDocument> parse(std::string_view bytes,
                                                       const std::string& path,
                                                       const std::stop_token& stop);

    double width() const { return width_; }
    double height() const { return height_; }

    // Draws the document onto `canvas` (8-bit RGBA, straight alpha: transparent, or filled with
    // one colour) at `placement`, clipped to `clip` (canvas pixels), composited over what the
    // canvas holds. Throws Error "Cannot read '{path}': ..." when librsvg refuses to draw it, and
    // Cancelled when `stop` was requested before or during the drawing (librsvg itself cannot be
    // interrupted: one drawing always runs to its end).
    void draw(Image& canvas, const Placement& placement, const Placement& clip,
              const std::stop_token& stop) const;

  private:
    struct Handle;
    VectorDocument() = default;

    std::unique_ptr<Handle> handle_;
    std::string path_;
    double width_ = 0;
    double height_ = 0;
    mutable std::mutex mutex_;
    mutable std::string failure_;  // the message of a drawing librsvg refused, once there was one
};

// The longest side at which a document is drawn whole (at its intrinsic size, or smaller so that
// its longer side is this): the size the window's previews draw at most.
inline constexpr int VECTOR_PICTURE_MAX_SIDE = 2048;

// The document drawn whole at its intrinsic pixel size, scaled down to VECTOR_PICTURE_MAX_SIDE
// when larger, on a transparent canvas.
Image whole_drawing(const VectorDocument& document, const std::stop_token& stop);

// The document's intrinsic size rounded to whole pixels, at least one each, at most INT_MAX / 8.
int whole_pixels(double length);

}  // namespace brimvane::detail
