/*
 * Makes the pictures and files that engine tests feed in and reads back what was written. A
 * picture is a plain RGBA byte buffer that solid fills and set_pixel changes; save passes it
 * through as_vips, which starts libvips on first use, so a test needs no set-up call.
 * png_header_only assembles its chunks by hand, with correct checksums, so that the claimed size
 * can disagree with the data.
 */
#include "engine_test_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace brimvane::test {

namespace {

void start_vips() {
    // The static runs the start once, even when threads race to it, and keeps the result: after a
    // failed start each later call throws too.
    static const bool started = [] {
        const bool ok = vips_init("engine_tests") == 0;
        // Fixtures are wrapped from memory that later ones may reuse: a cached result of an
        // earlier image at the same address must never come back.
        vips_cache_set_max(0);
        return ok;
    }();
    if (!started) {
        throw std::runtime_error("libvips did not start");
    }
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // The negated low bit is a mask of all ones or all zeros, so the polynomial is mixed
            // in only when the bit shifted out was 1.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void append_u32_be(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_u32_be(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers type and data, but the length counts the data alone: an empty IEND has
    // length 0.
    std::string body(type);
    body.append(data);
    out.append(body);
    append_u32_be(out, crc32(body));
}

}  // namespace

TempDir::TempDir() {
    static std::mt19937_64 random{std::random_device{}()};
    path_ = fs::temp_directory_path() /
            ("brimvane-engine-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // Errors go into this variable because an exception leaving a destructor would end the whole
    // test program.
    std::error_code error;
    // Permissions may have been taken away by a test.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

Image solid(int width, int height, Pixel colour) {
    Image image{width, height, {}};
    image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int i = 0; i < width * height; ++i) {
        image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
    }
    return image;
}

Pixel pixel_at(const Image& image, int x, int y) {
    // Rows lie without padding, four bytes a pixel: at width 10, (3, 2) starts at (2 * 10 + 3) * 4
    // = 92. The caller keeps x and y inside the image.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)) *
                           4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

void set_pixel(Image& image, int x, int y, Pixel colour) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)) *
                           4;
    std::copy(colour.begin(), colour.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(at));
}

vips::VImage as_vips(const Image& image) {
    start_vips();
    void* data = const_cast<std::uint8_t*>(image.pixels.data());
    // new_from_memory only wraps the caller's buffer; copy_memory at the end renders into memory
    // of libvips's own, so the result outlives `image`.
    return vips::VImage::new_from_memory(data, image.pixels.size(), image.width, image.height, 4,
                                         VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

void save(const Image& image, const fs::path& path) {
    vips::VImage out = as_vips(image);
    const std::string suffix = path.extension().string();
    if (suffix == ".jpg" || suffix == ".jpeg") {
        out = out.extract_band(0, vips::VImage::option()->set("n", 3));
    }
    out.write_to_file(path.c_str());
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at its end, the stream's position is the file size. A failed open gives -1, which
    // becomes 0, so the result is an empty string.
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int count_entries(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(folder, error)) {
        return 0;
    }
    int count = 0;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    append_u32_be(header, width);
    append_u32_be(header, height);
    // The explicit length keeps the zero bytes, at which a plain C string would end; 4 + 4 + 5
    // makes the 13 bytes of an IHDR.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", std::string("\x78\x9c\x03\x00", 4));  // the start of a stream
    append_chunk(png, "IEND", "");
    return png;
}

}  // namespace brimvane::test
