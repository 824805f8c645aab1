#pragma once
// Source files made byte by byte for the decoding tests: BMP files of every layout the engine
// reads, icon files with bitmap entries, GIFs with hand-made LZW data, and the damaged variants
// that an image library would otherwise pass as complete pictures.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "brimvane/image.hpp"

namespace brimvane::test {

// How encode_bmp lays out a picture.
struct BmpLayout {
    int depth = 24;                  // 1, 4, 8 (palette of the picture's colours), 16, 24, 32
    std::uint32_t compression = 0;   // 0 plain, 3 bit fields, 6 bit fields with alpha
    std::uint32_t header_size = 40;  // 12, 40 or 124
    bool top_down = false;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha for bit fields
};

// A BMP file of `picture`. Colours must be representable in the layout (the palette holds at
// most 2^depth colours; bit fields keep the top bits of each channel).
std::string encode_bmp(const Image& picture, const BmpLayout& layout);

// A BMP file with an 8-bit palette of `palette` (RGB) and run-length data `stream`.
std::string rle_bmp(int width, int height, int depth, const std::vector<std::uint32_t>& palette,
                    const std::string& stream);

// An icon file whose entries are the given bitmaps or PNG streams, in order.
std::string icon_of(const std::vector<std::string>& entries);

// A GIF of width x height grey pixels whose compressed data holds only the first `pixels` of
// them, then its end code.
std::string gif_with_pixels(int width, int height, int pixels);

// A GIF whose logical screen is screen_width x screen_height and whose only frame, opaque red
// and complete, covers width x height pixels at (left, top).
std::string gif_frame_on_screen(int screen_width, int screen_height, int left, int top, int width,
                                int height);

// PNG files made from a real one (`png`, from encode_as) with their image data changed, every
// chunk checksum right: the zlib checksum wrong; only the first `share` of the rows, compressed
// as a complete stream; no image data at all.
std::string png_with_wrong_zlib_checksum(const std::string& png);
std::string png_with_share_of_rows(const std::string& png, double share);
std::string png_without_image_data(const std::string& png);

// An uncompressed TIFF, its directory first and its pixels after it.
struct TiffPicture {
    int width = 4;
    int height = 4;
    int photometric = 2;                // 1 grey, 2 RGB, 3 palette
    std::vector<int> extra_samples{};   // one value per extra sample
    bool colour_map = true;             // for palette pictures
    std::vector<std::uint8_t> pixel{};  // the samples of every pixel
};
std::string tiff_of(const TiffPicture& picture);

// A JPEG of noise cut in the middle of its scan, with the end-of-image marker put back.
std::string jpeg_cut_in_scan();

// A JPEG of noise with a restart marker after every block row, whose entropy-coded data is
// altered inside one restart interval: libjpeg finds the next restart marker only after bytes it
// could not use, and decodes the rest.
std::string jpeg_damaged_in_restart_interval();

// `jpeg` with `stray` inserted before its quantisation table, between two header segments: libjpeg
// warns about the bytes, but every pixel is as stored.
std::string jpeg_with_stray_bytes_before_tables(const std::string& jpeg, const std::string& stray);

// A run-length BMP of 16x16 whose stream stops after four rows, without its end code.
std::string rle8_stopping_early();

// An icon file of one 32x32 bitmap entry cut to half, its directory saying the shorter size.
std::string icon_with_cut_bitmap();

}  // namespace brimvane::test
