/*
 * Builds RGBA pictures in plain memory and turns them into encoded files, mostly through libvips.
 * A picture starts as zeroed pixels, is filled by one of the generators, is copied into a libvips
 * image by as_vips, which also starts the library, and becomes file bytes in saved_by_vips. The
 * last functions produce files with chosen headers or scan counts: PNG and JPEG by altering
 * libvips output, TIFF by writing the bytes directly.
 */
#include "image_fixtures.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

#include "file_io.hpp"

namespace brimvane::test {

namespace {

// The resize zero-fills, so the picture starts as transparent black; disc_image relies on this for
// the pixels it skips.
Image blank_image(int width, int height) {
    Image image{width, height, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    return image;
}

// Index of the pixel's red byte in the row-by-row RGBA data. Both factors are widened first, so
// the product is not computed in int. With width 10, pixel (3, 2) is at (2 * 10 + 3) * 4 = 92.
std::size_t offset_of(const Image& image, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
            static_cast<std::size_t>(x)) *
           4;
}

}  // namespace

void start_vips() {
    // The static initialiser runs on the first call only. Its result is kept, so after a failed
    // start later calls throw too instead of trying again.
    static const bool STARTED = [] {
        const bool ok = VIPS_INIT("brimvane-tests") == 0;
        vips_cache_set_max(0);
        return ok;
    }();
    if (!STARTED) {
        throw std::runtime_error("libvips did not start");
    }
}

Image solid_image(int width, int height, Pixel colour) {
    Image image = blank_image(width, height);
    for (std::size_t at = 0; at < image.pixels.size(); at += 4) {
        std::copy(colour.begin(), colour.end(),
                  image.pixels.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return image;
}

Image noise_image(int width, int height, std::uint32_t seed) {
    Image image = blank_image(width, height);
    std::mt19937 random(seed);
    for (auto& value : image.pixels) {
        // The top byte of each 32-bit draw. The C++ standard fixes the sequence of mt19937, so a
        // seed gives the same pixels on each platform.
        value = static_cast<std::uint8_t>(random() >> 24);
    }
    return image;
}

Image gradient_image(int width, int height) {
    Image image = blank_image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The casts keep the low eight bits, so larger pictures repeat their ramps: green goes
            // from 252 in row 36 to 3 in row 37.
            set_pixel(image, x, y,
                      {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 7),
                       static_cast<std::uint8_t>((x + y) / 2), 255});
        }
    }
    return image;
}

Image disc_image(int size) {
    Image image = blank_image(size, size);
    const double centre = size / 2.0;
    const double radius = size * 0.4;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            // Distance is measured from the pixel's centre, and coverage falls from 1 to 0 over
            // one pixel around the radius. For size 10 the radius is 4: pixel (1, 5) lies 3.54
            // from the centre, so its coverage is 0.96 and its alpha 246.
            const double coverage = std::clamp(radius - distance + 0.5, 0.0, 1.0);
            if (coverage > 0) {
                set_pixel(image, x, y,
                          {40, static_cast<std::uint8_t>(120 + 100 * y / size),
                           static_cast<std::uint8_t>(220 - 100 * x / size),
                           static_cast<std::uint8_t>(std::lround(coverage * 255))});
            }
        }
    }
    return image;
}

Pixel pixel_at(const Image& image, int x, int y) {
    const std::size_t at = offset_of(image, x, y);
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

void set_pixel(Image& image, int x, int y, Pixel colour) {
    std::copy(colour.begin(), colour.end(),
              image.pixels.begin() + static_cast<std::ptrdiff_t>(offset_of(image, x, y)));
}

vips::VImage as_vips(const Image& image) {
    start_vips();
    void* data = const_cast<std::uint8_t*>(image.pixels.data());
    // new_from_memory only wraps the pixel buffer; the final copy_memory gives the result its own
    // pixels, so it may outlive `image`.
    return vips::VImage::new_from_memory(data, image.pixels.size(), image.width, image.height, 4,
                                         VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

std::string encode_as(const Image& image, std::string_view suffix) {
    vips::VImage out = as_vips(image);
    if (suffix == ".jpg" || suffix == ".jpeg") {
        out = out.extract_band(0, vips::VImage::option()->set("n", 3));
    }
    return saved_by_vips(out, std::string(suffix));
}

std::string saved_by_vips(const vips::VImage& image, const std::string& format,
                          vips::VOption* options) {
    void* data = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(format.c_str(), &data, &size, options);
    // libvips allocates the buffer with GLib and hands it over, so it is released with g_free,
    // after the returned string has copied it.
    const std::unique_ptr<void, decltype(&g_free)> owned(data, &g_free);
    return {static_cast<const char*>(owned.get()), size};
}

void save(const Image& image, const fs::path& path) {
    write_file(path, encode_as(image, path.extension().string()));
}

std::string png_with_header(std::uint32_t width, std::uint32_t height) {
    // A real image of 1x1 whose header is then rewritten: everything after it stays valid.
    std::string png = encode_as(noise_image(1, 1, 1), ".png");
    // PNG integers are big-endian: 258 is stored as 0, 0, 1, 2.
    const auto put = [&png](std::size_t pos, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            png[pos + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
        }
    };
    // The signature, chunk length and chunk type fill the first 16 bytes. Both sizes must be in
    // place before the checksum is computed over them.
    put(16, width);
    put(20, height);
    // The header chunk's checksum covers its type and data (bytes 12 to 28).
    put(29, static_cast<std::uint32_t>(libdeflate_crc32(0, png.data() + 12, 17)));
    return png;
}

std::string tiff_with_header(std::uint32_t width, std::uint32_t height) {
    // The explicit length keeps the zero byte, which a plain C string would lose.
    std::string tiff("II*\0", 4);
    const auto put = [&tiff](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            tiff.push_back(static_cast<char>(value >> (8 * i)));
        }
    };
    // Tag, type (3: 16 bits, 4: 32 bits) and one value each, in ascending tag order.
    const std::uint32_t row_bytes = width * 3;
    const std::uint32_t entries[][3] = {
        {256, 4, width}, {257, 4, height}, {258, 3, 8},
        {259, 3, 1},     {262, 3, 2},      {273, 4, 0},
        {277, 3, 3},     {278, 4, height}, {279, 4, height * row_bytes},
        {284, 3, 1},
    };
    const std::uint32_t count = std::size(entries);
    // Header, entry count, ten 12-byte entries and the next-directory offset: 8 + 2 + 120 + 4 =
    // 134, where the pixels start.
    const std::uint32_t data_at = 8 + 2 + count * 12 + 4;
    put(8, 4);
    put(count, 2);
    for (const auto& [tag, type, value] : entries) {
        put(tag, 2);
        put(type, 2);
        put(1, 4);
        // The strip offset (273) has a placeholder in the table. A 16-bit value written as four
        // little-endian bytes sits in the first two, where TIFF expects it.
        put(tag == 273 ? data_at : value, 4);
    }
    put(0, 4);
    // Three samples per pixel: a (shorter) first row.
    tiff.append(row_bytes, '\x7f');
    return tiff;
}

std::string jpeg_with_scans(std::size_t scans) {
    const std::string jpeg = saved_by_vips(vips::VImage::black(64, 64), ".jpg",
                                           vips::VImage::option()->set("interlace", true));
    // Grey progression: 6 scans. A scan's coded data never holds 0xFF 0xDA, so the last one
    // found starts the last scan, which runs up to the end-of-image marker.
    const std::size_t last_scan = jpeg.rfind("\xff\xda");
    const std::string repeated = jpeg.substr(last_scan, jpeg.size() - 2 - last_scan);
    std::string out = jpeg.substr(0, jpeg.size() - 2);
    // Starts at the 6 scans already present: 8 scans append two copies, and 6 or fewer append
    // none.
    for (std::size_t i = 6; i < scans; ++i) {
        out += repeated;
    }
    return out + "\xff\xd9";
}

}  // namespace brimvane::test
