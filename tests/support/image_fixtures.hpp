#pragma once
// Images made in code, as pixels or as files encoded with libvips, the library the tests use as
// an independent reference.

#include <vips/vips8>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "brimvane/image.hpp"

namespace brimvane::test {

namespace fs = std::filesystem;

// Red, green, blue, alpha.
using Pixel = std::array<std::uint8_t, 4>;

// Starts libvips once per process, with its operation cache off: fixtures are wrapped from
// memory that later ones may reuse, and a cached result of an earlier image at the same address
// must never come back. Throws when libvips cannot start.
void start_vips();

Image solid_image(int width, int height, Pixel colour);
// Deterministic noise in every channel, alpha included. Noise compresses badly, which makes
// files of predictable weight.
Image noise_image(int width, int height, std::uint32_t seed);
// Smooth ramps in each channel, opaque.
Image gradient_image(int width, int height);
// An antialiased, shaded disc on a transparent background: the shape of a typical rendered icon.
Image disc_image(int size);

Pixel pixel_at(const Image& image, int x, int y);
void set_pixel(Image& image, int x, int y, Pixel colour);

// A libvips copy of an Image (sRGB, four bands).
vips::VImage as_vips(const Image& image);
// The file libvips writes for `image`; `suffix` (".png", ".jpg", ".gif", ".tif", ".webp") picks
// the format. The alpha band is dropped for formats without one.
std::string encode_as(const Image& image, std::string_view suffix);
// `image` saved by libvips in the format of `format` (a suffix, with options in brackets if
// any), with `options` (taken over, as libvips does).
std::string saved_by_vips(const vips::VImage& image, const std::string& format,
                          vips::VOption* options = nullptr);
// Writes encode_as(image, the suffix of `path`) at `path`.
void save(const Image& image, const fs::path& path);

// A complete PNG file whose header claims `width` x `height` pixels (its data holds one pixel).
std::string png_with_header(std::uint32_t width, std::uint32_t height);

// An uncompressed RGB TIFF whose header claims `width` x `height` pixels in one strip, of which
// the file holds the first row only.
std::string tiff_with_header(std::uint32_t width, std::uint32_t height);

// A valid progressive grey JPEG of `scans` scans (at least 6): libvips's own progression, its
// last scan repeated.
std::string jpeg_with_scans(std::size_t scans);

}  // namespace brimvane::test
