#pragma once
// Decoding through libvips, for the five formats it reads for the engine (GIF, JPEG, PNG, TIFF,
// WebP): only the loader of the format runs, shrinking on load where the renderings allow, the
// picture streamed into an Image as rows arrive, converted to 8-bit sRGB with alpha and turned as
// its orientation says.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "brimvane/choices.hpp"
#include "decode.hpp"
#include "source_format.hpp"

namespace brimvane::detail {

// Memory taken up front for a picture is at most this many times its file's bytes; a file
// claiming more (a flat picture, or a header over a few rows of data) gets the rest once its rows
// have filled that, so that a small file cut short never costs the memory of the picture it claims.
inline constexpr std::size_t BYTES_FOR_EACH_FILE_BYTE = 64;

// The largest codec shrink (8, 4 or 2; 1 for none) after which the picture still has enough
// pixels for the largest of `sizes` along the side that decides its scale in the `fit` mode.
// Only JPEG and WebP decode at a reduced scale.
int load_shrink(ImageType format, int width, int height, FitMode fit,
                const std::vector<int>& sizes);

// The picture of `bytes`, content of `format` checked beforehand, decoded as decode_source says;
// `path` names the file in messages.
PlacedImage decode_with_library(std::string_view bytes, ImageType format,
                                const std::filesystem::path& path, FitMode fit,
                                const std::vector<int>& sizes, const std::stop_token& stop);

}  // namespace brimvane::detail
