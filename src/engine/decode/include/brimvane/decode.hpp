#pragma once
// Public interface of the decoding stage: a source file to its picture.

#include <filesystem>
#include <stop_token>

#include "brimvane/image.hpp"

namespace brimvane {

// Opens an image file (format recognised from the content), takes its first frame (for an icon
// file its largest entry) and converts it to 8-bit RGBA. Throws Error with the library's message,
// or Cancelled (errors.hpp) once `stop` is requested.
Image decode_image(const std::filesystem::path& path, const std::stop_token& stop = {});

// The picture as its file delivers it (see PlacedImage), at the cost of what it delivers. Throws
// like decode_image.
PlacedImage decode_placed_image(const std::filesystem::path& path,
                                const std::stop_token& stop = {});

}  // namespace brimvane
