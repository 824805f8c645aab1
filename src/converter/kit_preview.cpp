#include "brimvane/kit_preview.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <numeric>

#include "internal.hpp"
#include "parallel.hpp"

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

void check_background(std::string_view background) {
    detail::parse_background(background);
}

KitPreview render_kit(const std::filesystem::path& source, const std::vector<int>& sizes,
                      FitMode fit, std::string_view background, std::stop_token stop) {
    check_background(background);
    KitPreview kit = plan_kit_preview(sizes);
    const detail::StopScope scope(stop);
    try {
        // The whole size list decides how far a photo may be decoded reduced, as in a
        // conversion: the small renderings then match the written files exactly.
        const detail::Source decoded = detail::decode_source(source, fit, sizes);
        detail::throw_if_stopped(stop);
        // Largest first, so that the cores finish together.
        std::vector<std::size_t> order(kit.renderings.size());
        std::iota(order.rbegin(), order.rend(), std::size_t{0});
        detail::run_jobs(order, [&](std::size_t index) {
            detail::throw_if_stopped(stop);
            Image& rendering = kit.renderings[index];
            rendering = detail::prepare_square_of(decoded, rendering.width, fit, background);
        });
    } catch (const std::bad_alloc&) {
        throw Error(fmt::format("Not enough memory to preview '{}'.", source.string()));
    }
    return kit;
}

}  // namespace brimvane
