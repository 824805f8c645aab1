#pragma once
// Square renderings of a vector source: the document drawn straight into the square at the size
// asked for, with the geometry of the fit modes that raster sources follow.

#include <stop_token>

#include "brimvane/choices.hpp"
#include "brimvane/errors.hpp"
#include "brimvane/image.hpp"
#include "engine/decode/svg_document.hpp"
#include "engine/render/background.hpp"

namespace brimvane::detail {

// "contain": the document's aspect kept, its longer side `size` (rounded to whole pixels, at
// least one), centred with any odd spare pixel to the right or bottom, over `background`;
// "cover": scaled to fill the square, its centre kept; "stretch": scaled on each axis to the
// square. Only "contain" paints the background. A requested `stop` throws Cancelled before the
// drawing or once it is done.
Image draw_vector_square(const VectorDocument& document, int size, FitMode fit,
                         const Rgba& background, const std::stop_token& stop);

}  // namespace brimvane::detail
