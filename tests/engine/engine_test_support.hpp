#pragma once
// Fixtures for the engine tests: scratch folders, images made in code and written with libvips,
// and small readers for what the engine wrote.

#include <vips/vips8>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "brimvane/converter.hpp"

namespace brimvane::test {

namespace fs = std::filesystem;

using Pixel = std::array<std::uint8_t, 4>;

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

  private:
    fs::path path_;
};

Image solid(int width, int height, Pixel colour);
Pixel pixel_at(const Image& image, int x, int y);
void set_pixel(Image& image, int x, int y, Pixel colour);

// A libvips copy of an Image (sRGB, four bands).
vips::VImage as_vips(const Image& image);
// Writes `image` with libvips; the suffix of `path` picks the format. The alpha band is dropped
// for formats without one.
void save(const Image& image, const fs::path& path);

std::string read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, std::string_view bytes);

// Number of entries (files and folders, recursively) under `folder`; 0 if it does not exist.
int count_entries(const fs::path& folder);

// A PNG file whose header claims `width` x `height` pixels but which holds almost no pixel data.
std::string png_header_only(std::uint32_t width, std::uint32_t height);

}  // namespace brimvane::test
