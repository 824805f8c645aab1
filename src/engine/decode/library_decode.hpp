#pragma once
// Decoding through libvips, for the five formats it reads for the engine (GIF, JPEG, PNG, TIFF,
// WebP): only the loader of the format runs, shrinking on load where the renderings allow, the
// picture streamed into an Image as rows arrive, converted to 8-bit sRGB with alpha and turned as
// its orientation says.

#include <filesystem>
#include <string_view>
#include <vector>

#include "brimvane/choices.hpp"
#include "decode.hpp"
#include "source_format.hpp"

namespace brimvane::detail {

// The picture of `bytes`, content of `format` checked beforehand, decoded as decode_source says;
// `path` names the file in messages.
Source decode_with_library(std::string_view bytes, ImageType format,
                           const std::filesystem::path& path, FitMode fit,
                           const std::vector<int>& sizes, const std::stop_token& stop);

}  // namespace brimvane::detail
