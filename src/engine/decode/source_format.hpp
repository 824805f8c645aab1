#pragma once
// The format of a source, recognised from its first bytes, never from its name.

#include <string_view>

namespace brimvane::detail {

enum class ImageType { bmp, gif, ico, jpeg, png, svg, tiff, webp, unknown };

// The format whose signature `bytes` starts with; unknown for any other content.
ImageType recognise(std::string_view bytes);

}  // namespace brimvane::detail
