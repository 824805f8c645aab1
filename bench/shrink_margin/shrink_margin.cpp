// Measures what shrink-on-load costs in detail: for each photo given, each codec shrink (2, 4, 8)
// and each rendering size, the "cover" rendering made from the reduced decode is compared with
// the one made from the full-resolution decode, as the mean absolute difference per channel.
// The photo is tried as the JPEG given and re-encoded as WebP. Prints one line per comparison:
//   format shrink size ratio difference
// where ratio is the reduced picture's shorter side over the size (the margin the rule keeps).
// Usage: shrink_margin photo.jpg...

#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brimvane/image.hpp"
#include "engine/decode/decode.hpp"
#include "engine/render/geometry.hpp"

namespace {

using brimvane::Image;
using vips::VImage;

Image to_image(VImage image) {
    if (image.bands() == 3) {
        image = image.bandjoin_const({255});
    }
    std::size_t size = 0;
    void* data = image.write_to_memory(&size);
    Image out{image.width(), image.height(), {}};
    out.pixels.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    g_free(data);
    return out;
}

double mean_difference(const Image& a, const Image& b) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        total += static_cast<std::uint64_t>(std::abs(a.pixels[i] - b.pixels[i]));
    }
    return static_cast<double>(total) / static_cast<double>(a.pixels.size());
}

VImage load(const std::string& path, const std::string& format, int shrink, const void* webp,
            std::size_t webp_size) {
    auto* options = VImage::option();
    if (format == "jpeg") {
        return VImage::jpegload(path.c_str(), options->set("shrink", shrink));
    }
    VipsBlob* blob = vips_blob_new(nullptr, webp, webp_size);
    VImage image = VImage::webpload_buffer(blob, options->set("scale", 1.0 / shrink)).copy_memory();
    vips_area_unref(VIPS_AREA(blob));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]) != 0) {
        return 1;
    }
    // Sizes 16 to 1024, about 12 % apart so that the ratios come close together, and the usual
    // ones.
    std::vector<int> sizes;
    for (double size = 16; size <= 1024; size *= 1.12) {
        sizes.push_back(static_cast<int>(size));
    }
    sizes.insert(sizes.end(), {64, 128, 256});
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    for (int arg = 1; arg < argc; ++arg) {
        const std::string path = argv[arg];
        void* webp = nullptr;
        std::size_t webp_size = 0;
        VImage::jpegload(path.c_str()).write_to_buffer(".webp[Q=90]", &webp, &webp_size);
        for (const std::string format : {"jpeg", "webp"}) {
            const Image full = to_image(load(path, format, 1, webp, webp_size));
            const brimvane::PlacedImage whole{full, full.width, full.height};
            std::vector<Image> reduced;
            for (const int shrink : {2, 4, 8}) {
                reduced.push_back(to_image(load(path, format, shrink, webp, webp_size)));
            }
            for (const int size : sizes) {
                const Image expected = brimvane::detail::prepare_square_of(
                    whole, size, brimvane::FitMode::cover, brimvane::detail::Rgba{}, {});
                for (std::size_t i = 0; i < reduced.size(); ++i) {
                    const brimvane::PlacedImage part{reduced[i], full.width, full.height,
                                                     0,          0,          true};
                    const int shorter = std::min(reduced[i].width, reduced[i].height);
                    if (shorter < size) {
                        continue;
                    }
                    const Image actual = brimvane::detail::prepare_square_of(
                        part, size, brimvane::FitMode::cover, brimvane::detail::Rgba{}, {});
                    std::printf("%s %s %d %d %.3f %.3f\n", path.c_str(), format.c_str(), 2 << i,
                                size, static_cast<double>(shorter) / size,
                                mean_difference(expected, actual));
                }
            }
        }
        g_free(webp);
    }
    return 0;
}
