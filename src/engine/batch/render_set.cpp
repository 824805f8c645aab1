#include "render_set.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "common/memory_budget.hpp"
#include "common/parallel.hpp"
#include "engine/encode/ico_writer.hpp"
#include "engine/encode/png/png_encoder.hpp"
#include "engine/render/geometry.hpp"

namespace brimvane::detail {

namespace {

// The icon file's bytes: every qualifying size once, each scaled from `master` alone. `master_png`
// (possibly empty) is the master's own PNG, reused when the master is the 256 entry.
std::string icon_file_bytes(const std::vector<int>& sizes, const Image& master,
                            std::string_view master_png, const std::stop_token& stop) {
    std::vector<int> entry_sizes;
    std::vector<Image> entries;
    for (const int size : sizes) {
        if (std::find(entry_sizes.begin(), entry_sizes.end(), size) != entry_sizes.end()) {
            continue;
        }
        entry_sizes.push_back(size);
        entries.push_back(size == master.width ? master : scale_image(master, size, size, stop));
    }
    return encode_ico(entries, master_png, stop);
}

// The icon file of a vector source: each entry is the rendering of its own size, so it holds
// what the PNG file of that size holds.
std::string icon_of_renderings(const std::vector<int>& sizes, const RenderingSet& set,
                               const std::stop_token& stop) {
    std::vector<Image> entries;
    std::string_view png_256;
    // The set holds each size once, in the order the sizes first come.
    for (const Rendering& rendering : set) {
        if (std::find(sizes.begin(), sizes.end(), rendering.size) == sizes.end()) {
            continue;
        }
        entries.push_back(rendering.image);
        if (rendering.size == 256) {
            png_256 = rendering.png;
        }
    }
    return encode_ico(entries, png_256, stop);
}

// The order in which the sizes start, so that the cores finish together: a rendering compressed in
// one piece cannot be shared out, so the largest of those (the slowest job there is) starts first;
// the renderings cut into pieces follow, largest first, and their pieces fill the time the cores
// would otherwise idle at the end; then the rest, largest first.
std::vector<std::size_t> slowest_first(const RenderingSet& set, bool encode) {
    std::vector<std::size_t> order(set.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&set](std::size_t a, std::size_t b) { return set[a].size > set[b].size; });
    if (encode) {
        const auto first_in_one_piece = std::find_if(order.begin(), order.end(), [&set](auto i) {
            return set[i].size > 0 && png_in_one_piece(set[i].size);
        });
        std::rotate(order.begin(), first_in_one_piece,
                    first_in_one_piece == order.end() ? order.end() : first_in_one_piece + 1);
    }
    return order;
}

}  // namespace

RenderingSet render_set(const PlacedImage& source, const ConversionOptions& options, bool encode,
                        IconFile* icon, const std::stop_token& stop) {
    RenderingSet set;
    std::uint64_t total_pixels = 0;
    for (const int size : options.sizes) {
        if (std::any_of(set.begin(), set.end(),
                        [size](const Rendering& r) { return r.size == size; })) {
            continue;
        }
        // Every rendering is held until the image's files are written: the sizes together must
        // fit as well as each one alone (which prepare_square checks).
        if (size > 0) {
            total_pixels += static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(size);
        }
        if (!set.empty() && !fits_pixel_budget(total_pixels)) {
            throw InvalidValue("The requested sizes are too large to render together.");
        }
        set.push_back({size, {}, {}});
    }
    // A bad background fails here, once, before any size is rendered (and after a stop, as each
    // size's job would); without a size it is never looked at.
    Rgba colour{};
    if (!set.empty()) {
        throw_if_stopped(stop);
        colour = parse_background(options.background);
    }
    // The icon file is made by the job of its master, the largest qualifying size.
    const std::vector<int> icon_sizes =
        icon != nullptr ? ico_sizes(options.sizes) : std::vector<int>();
    // A raster source's entries are scaled from the largest; a vector's are drawn each at its size.
    const bool entries_drawn = source.vector != nullptr;
    const int master_size = icon_sizes.empty() || entries_drawn
                                ? 0
                                : *std::max_element(icon_sizes.begin(), icon_sizes.end());
    const std::vector<std::size_t> order = slowest_first(set, encode);
    run_jobs(
        order,
        [&](std::size_t index) {
            Rendering& rendering = set[index];
            throw_if_stopped(stop);
            rendering.image = prepare_square_of(source, rendering.size, options.fit, colour, stop);
            if (encode) {
                throw_if_stopped(stop);
                rendering.png = encode_png(rendering.image, stop);
            }
            if (rendering.size == master_size) {
                try {
                    icon->bytes = icon_file_bytes(icon_sizes, rendering.image, rendering.png, stop);
                } catch (...) {
                    icon->error = std::current_exception();
                }
            }
        },
        stop);
    if (entries_drawn && !icon_sizes.empty()) {
        try {
            icon->bytes = icon_of_renderings(icon_sizes, set, stop);
        } catch (...) {
            icon->error = std::current_exception();
        }
    }
    return set;
}

}  // namespace brimvane::detail
