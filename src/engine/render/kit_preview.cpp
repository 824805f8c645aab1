#include "brimvane/kit_preview.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <numeric>
#include <system_error>
#include <utility>

#include "common/parallel.hpp"
#include "engine/decode/decode.hpp"
#include "geometry.hpp"

namespace brimvane {

KitPreview plan_kit_preview(const std::vector<int>& sizes) {
    std::vector<int> ascending = sizes;
    std::sort(ascending.begin(), ascending.end());
    ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
    KitPreview plan;
    std::uint64_t pixels = 0;
    for (const int size : ascending) {
        const auto side = static_cast<std::uint64_t>(std::max(size, 0));
        // Once a size is left out every larger one is too, so the shown ones stay the smallest.
        if (plan.not_shown.empty() && size <= KIT_PREVIEW_MAX_SIZE &&
            pixels + side * side <= KIT_PREVIEW_MAX_PIXELS) {
            pixels += side * side;
            plan.renderings.push_back(Image{size, size, {}});
        } else {
            plan.not_shown.push_back(size);
        }
    }
    return plan;
}

KitPreview render_kit(const std::filesystem::path& source, const std::vector<int>& sizes,
                      FitMode fit, std::string_view background, std::stop_token stop) {
    KitRenderer renderer;
    return renderer.render(source, sizes, fit, background, std::move(stop));
}

// A decoded source and what it was decoded from. The picture depends on the file, on the fit
// ("cover" keeps only the centred square) and on the largest size (how far a photo may be decoded
// reduced).
struct KitRenderer::Decoded {
    std::filesystem::path path;
    std::uintmax_t file_size = 0;
    std::filesystem::file_time_type modified;
    FitMode fit = FitMode::contain;
    int largest = 0;
    PlacedImage source;

    bool same_input(const Decoded& other) const {
        return path == other.path && file_size == other.file_size && modified == other.modified &&
               fit == other.fit && largest == other.largest;
    }
};

std::shared_ptr<const KitRenderer::Decoded> KitRenderer::decoded(
    const std::filesystem::path& source, const std::vector<int>& sizes, FitMode fit,
    const std::stop_token& stop) {
    auto wanted = std::make_shared<Decoded>();
    wanted->path = source;
    wanted->fit = fit;
    wanted->largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    // A file that cannot be examined is decoded anyway, for the decoder's own message.
    std::error_code size_unknown;
    std::error_code time_unknown;
    wanted->file_size = std::filesystem::file_size(source, size_unknown);
    wanted->modified = std::filesystem::last_write_time(source, time_unknown);
    const bool known = !size_unknown && !time_unknown;
    if (known) {
        const std::lock_guard lock(mutex_);
        if (last_ && last_->same_input(*wanted)) {
            return last_;
        }
    }
    // Decoded outside the lock: another render may use the previous source meanwhile.
    wanted->source = detail::decode_source(source, fit, sizes, stop);
    if (known) {
        const std::lock_guard lock(mutex_);
        last_ = wanted;
    }
    return wanted;
}

KitPreview KitRenderer::render(const std::filesystem::path& source, const std::vector<int>& sizes,
                               FitMode fit, std::string_view background, std::stop_token stop) {
    const detail::Rgba colour = detail::parse_background(background);
    KitPreview kit = plan_kit_preview(sizes);
    try {
        // The whole size list decides how far a photo may be decoded reduced, as in a
        // conversion: the small renderings then match the written files exactly.
        const std::shared_ptr<const Decoded> picture = decoded(source, sizes, fit, stop);
        throw_if_stopped(stop);
        // Largest first, so that the cores finish together.
        std::vector<std::size_t> order(kit.renderings.size());
        std::iota(order.rbegin(), order.rend(), std::size_t{0});
        detail::run_jobs(
            order,
            [&](std::size_t index) {
                Image& rendering = kit.renderings[index];
                rendering =
                    detail::prepare_square_of(picture->source, rendering.width, fit, colour, stop);
            },
            stop);
    } catch (const std::bad_alloc&) {
        throw Error(fmt::format("Not enough memory to preview '{}'.", source.string()));
    }
    return kit;
}

}  // namespace brimvane
