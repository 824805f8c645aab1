#pragma once
// Decoding a source: its file read once, its format recognised from the content, its first frame
// (for an icon file its largest entry) turned into 8-bit RGBA by the engine's own readers or a
// libvips loader. Every failure leaves as a brimvane::Error with one clean line.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "brimvane/choices.hpp"
#include "brimvane/errors.hpp"
#include "brimvane/image.hpp"

namespace brimvane::detail {

class VectorDocument;

// Source content that cannot become a picture. The message is the reason only, in a few lower-case
// words; the decoder puts the file's name in front of it.
class UnreadableImage : public Error {
  public:
    explicit UnreadableImage(const std::string& reason) : Error(reason) {}
};

// A header that claims more pixels than fits_pixel_budget allows; nothing was allocated for it.
// A value out of range rather than damage, as a file of more bytes than the budget reads is: the
// decoder words it with the file's name and the claimed size.
class OversizedImage : public InvalidValue {
  public:
    OversizedImage(std::uint64_t claimed_width, std::uint64_t claimed_height)
        : InvalidValue("the picture is too large"), width(claimed_width), height(claimed_height) {}
    std::uint64_t width;
    std::uint64_t height;
};

// The reason given for data that ends early or contradicts itself.
inline constexpr const char* DAMAGED = "the file is truncated or damaged";

// Throws OversizedImage unless a width x height picture fits the pixel budget.
void check_pixel_budget(std::uint64_t width, std::uint64_t height);

// The whole picture of `source` (at the scale it was decoded at): a sparse source's rectangle
// placed on a transparent picture, a vector source drawn whole (whole_drawing: at its intrinsic
// size or the largest a preview draws). A requested `stop` throws Cancelled.
Image whole_picture(PlacedImage source, const std::stop_token& stop);

// Decodes like decode_image, but JPEG and WebP files only as large as the renderings of `sizes`
// in the `fit` mode need (with a margin for the Lanczos pass). A requested `stop` throws Cancelled.
PlacedImage decode_source(const std::filesystem::path& path, FitMode fit,
                          const std::vector<int>& sizes, const std::stop_token& stop);

}  // namespace brimvane::detail
