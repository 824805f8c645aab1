#include "written_png_reader.hpp"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "brimvane/errors.hpp"

namespace brimvane::test {
namespace {

// Deflate cannot expand data by more than about 1032 to 1: a header promising more pixels than the
// whole file could hold is refused before anything is allocated for them.
constexpr std::uint64_t MAX_INFLATE_RATIO = 1100;

// What libpng reads from, and the message of its first error. Trivially destructible: libpng
// leaves a failed read by longjmp.
struct PngSource {
    std::string_view bytes;
    std::size_t pos = 0;
    std::array<char, 256> message{};
};

void read_bytes(png_structp png, png_bytep out, std::size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes.size() - source->pos < length) {
        png_error(png, "PNG data is truncated");
    }
    std::memcpy(out, source->bytes.data() + source->pos, length);
    source->pos += length;
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::strncpy(source->message.data(), message, source->message.size() - 1);
    png_longjmp(png, 1);
}

// libpng reads on after a warning (an ancillary chunk dropped, say); our files give it no cause.
void on_warning(png_structp png, png_const_charp message) {
    png_error(png, message);
}

// Reads the whole file into `image`; false, with the reason in `source.message`, when libpng
// refuses it. No object with a destructor lives here: errors arrive by longjmp.
bool read_rgba(PngSource& source, Image& image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, read_bytes);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(png, 0);  // extra image data, a wrong Adler-32: errors, not warnings
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour_type = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour_type, &interlace, nullptr, nullptr);
    if (depth != 8 || colour_type != PNG_COLOR_TYPE_RGBA || interlace != PNG_INTERLACE_NONE) {
        png_error(png, "Unsupported PNG: only 8-bit RGBA without interlace is expected");
    }
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    if ((row_bytes + 1) * height / MAX_INFLATE_RATIO > source.bytes.size()) {
        png_error(png, "PNG image data is truncated");
    }
    try {
        image.pixels.resize(row_bytes * height);
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, image.pixels.data() + y * row_bytes, nullptr);
    }
    // The rest of the image data and every chunk up to IEND: their checksums and the stream's end.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

Image decode_png(std::string_view bytes) {
    PngSource source{bytes};
    Image image;
    if (!read_rgba(source, image)) {
        throw Error(source.message.data());
    }
    return image;
}

}  // namespace brimvane::test
