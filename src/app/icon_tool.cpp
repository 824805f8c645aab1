// Build tool: the application icons. Draws the header badge once at the largest size and lets the
// engine scale it to the others, writing <folder>/<N>x<N>/apps/brimvane.png for each size N (the
// layout of an icon theme).
// Usage: brimvane_icon <folder> <size>...
#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "brimvane/render.hpp"
#include "common/atomic_file.hpp"
#include "engine/encode/png/png_encoder.hpp"
#include "theme/badge.hpp"

namespace {

// The badge as the engine's straight-alpha RGBA image.
brimvane::Image to_image(const QImage& picture) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    brimvane::Image image{rgba.width(), rgba.height(), {}};
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(image.pixels.data() + std::size_t(y) * std::size_t(image.width) * 4,
                    rgba.constScanLine(y), std::size_t(image.width) * 4);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: brimvane_icon <folder> <size>...\n";
        return 2;
    }
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        const std::string_view text(argv[i]);
        int size = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (error != std::errc() || end != text.data() + text.size() || size <= 0) {
            std::cerr << "brimvane_icon: not a size: " << text << '\n';
            return 2;
        }
        sizes.push_back(size);
    }
    // Runs during the build, where there is no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    try {
        const int largest = *std::max_element(sizes.begin(), sizes.end());
        const brimvane::Image badge = to_image(brimvane::badge_icon(largest));
        for (const int size : sizes) {
            const brimvane::Image icon =
                size == largest ? badge
                                : brimvane::prepare_square(badge, size, brimvane::FitMode::contain,
                                                           "transparent");
            const std::string name = std::to_string(size) + "x" + std::to_string(size);
            const std::filesystem::path folder = std::filesystem::path(argv[1]) / name / "apps";
            std::filesystem::create_directories(folder);
            brimvane::write_file_atomic(folder / "brimvane.png", brimvane::encode_png(icon));
        }
    } catch (const std::exception& error) {
        std::cerr << "brimvane_icon: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
