#pragma once
// The kit preview: one source rendered at the sizes of a kit, pixel for pixel what a conversion
// writes into its PNG files, so that a user can judge the small sizes before converting.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <vector>

#include "brimvane/choices.hpp"
#include "brimvane/image.hpp"

namespace brimvane {

// A preview is looked at on a screen, one image pixel per screen pixel: a side beyond this
// fills more than most screens and only costs time and memory.
inline constexpr int KIT_PREVIEW_MAX_SIZE = 2048;
// All renderings of one preview together, in pixels: twice the largest one, which keeps a long
// list of sizes from holding hundreds of megabytes for one look.
inline constexpr std::uint64_t KIT_PREVIEW_MAX_PIXELS =
    std::uint64_t{2} * KIT_PREVIEW_MAX_SIZE * KIT_PREVIEW_MAX_SIZE;

struct KitPreview {
    // One square rendering per shown size, ascending.
    std::vector<Image> renderings;
    // The sizes left out as too large to preview, ascending.
    std::vector<int> not_shown;
};

// Splits distinct `sizes` into the ones a preview shows and the ones it leaves out: ascending,
// each at most KIT_PREVIEW_MAX_SIZE, taken while their pixels together stay within
// KIT_PREVIEW_MAX_PIXELS.
KitPreview plan_kit_preview(const std::vector<int>& sizes);

// Throws InvalidValue, with the message a conversion gives, for a background a conversion refuses.
void check_background(std::string_view background);

// Decodes `source` once, as a conversion with `sizes` does, and renders every size that
// plan_kit_preview shows with `fit` over `background`. Throws InvalidValue for a bad background
// or size, Error when the source cannot be read (or memory runs out), and Cancelled when `stop`
// is requested.
KitPreview render_kit(const std::filesystem::path& source, const std::vector<int>& sizes,
                      FitMode fit, std::string_view background, std::stop_token stop = {});

// render_kit for a preview that is rendered again as its settings are edited: the last decoded
// source is kept while its file (path, size, modification time), the fit and the largest size stay
// the same, so that another background or a smaller size costs only the renderings. Safe to use
// from several threads at once.
class KitRenderer {
  public:
    KitPreview render(const std::filesystem::path& source, const std::vector<int>& sizes,
                      FitMode fit, std::string_view background, std::stop_token stop = {});

  private:
    struct Decoded;
    std::shared_ptr<const Decoded> decoded(const std::filesystem::path& source,
                                           const std::vector<int>& sizes, FitMode fit,
                                           const std::stop_token& stop);

    std::mutex mutex_;
    std::shared_ptr<const Decoded> last_;
};

}  // namespace brimvane
