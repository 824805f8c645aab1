/*
 * Builds small image files in memory as byte strings for tests, some well formed in unusual
 * layouts and some broken at one chosen spot. The BMP, ICO, GIF and TIFF bytes are written field
 * by field through little-endian helpers that append to a string, so the order of the calls is the
 * file layout. PNG sources are changed by splitting a finished file into chunks, passing the
 * joined image data through a callback and rebuilding around the result. The JPEG builders take an
 * encoded picture and cut, alter or insert bytes at markers they search for. No state is shared
 * between calls.
 */
#include "damaged_sources.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encode/ico_writer.hpp"
#include "image_fixtures.hpp"

namespace brimvane::test {
namespace {

// Keeps the low eight bits alone, so callers can pass a shifted value without masking it first.
void u8(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xffU));
}
// Low byte first: 0x1234 is appended as 34 12. u32 builds on this, so both are little-endian.
void u16(std::string& out, std::uint32_t value) {
    u8(out, value);
    u8(out, value >> 8);
}
void u32(std::string& out, std::uint32_t value) {
    u16(out, value & 0xffffU);
    u16(out, value >> 16);
}

// Scales an 8-bit level to the width of the mask, rounding to nearest, and moves it into the
// mask's position. With mask 0x7c00 the shift is 10 and max is 31, so level 200 gives (6200 + 127)
// / 255 = 24, stored as 24 << 10. The mask's set bits must be contiguous.
std::uint32_t pack(std::uint32_t level, std::uint32_t mask) {
    // An absent channel contributes nothing. Without this return the loop below would find no set
    // bit and shift past the width of the type.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1U) == 0) {
        ++shift;
    }
    const std::uint32_t max = mask >> shift;
    return ((level * max + 127) / 255) << shift;
}

std::string file_header(std::size_t dib_and_pixels, std::size_t pixel_offset) {
    std::string out = "BM";
    // The size field counts the whole file, so the 14 bytes of this header are added to what
    // follows it.
    u32(out, static_cast<std::uint32_t>(14 + dib_and_pixels));
    u32(out, 0);
    u32(out, static_cast<std::uint32_t>(pixel_offset));
    return out;
}

// The header from its size field to the end of the fields encode_bmp sets.
std::string info_header(std::uint32_t size, int width, int height, int depth,
                        std::uint32_t compression, std::uint32_t colours,
                        const std::array<std::uint32_t, 4>& masks) {
    std::string out;
    u32(out, size);
    u32(out, static_cast<std::uint32_t>(width));
    u32(out, static_cast<std::uint32_t>(height));
    u16(out, 1);
    u16(out, static_cast<std::uint32_t>(depth));
    u32(out, compression);
    for (int i = 0; i < 3; ++i) {
        u32(out, 0);  // image size, resolutions
    }
    u32(out, colours);
    u32(out, 0);
    if (size > 40) {
        for (const std::uint32_t mask : masks) {
            u32(out, mask);
        }
    }
    // The fields above fill 40 bytes, or 56 with the masks. Resizing zero-fills a longer header
    // and trims a shorter one: size 52 drops the fourth mask, size 108 gains 52 zero bytes.
    out.resize(size, '\0');
    return out;
}

}  // namespace

// The parts go into dib in file order: header, loose masks, palette, rows. The file header is made
// last because it needs the finished size.
std::string encode_bmp(const Image& picture, const BmpLayout& layout) {
    const int width = picture.width;
    const int height = picture.height;
    const auto pixel = [&picture, width](int x, int y) {
        return &picture.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    };
    std::vector<std::uint32_t> palette;
    // Colours are listed in order of first appearance, ignoring alpha, and a pixel's index is its
    // colour's position here. The picture must have no more than 2^depth distinct colours, or an
    // index would not fit its bits.
    if (layout.depth <= 8) {
        for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
            const std::uint32_t rgb =
                picture.pixels[i] << 16 | picture.pixels[i + 1] << 8 | picture.pixels[i + 2];
            if (std::find(palette.begin(), palette.end(), rgb) == palette.end()) {
                palette.push_back(rgb);
            }
        }
    }
    std::string dib;
    // The 12-byte header has 16-bit dimensions and no compression or colour-count fields, so it is
    // written apart from the longer ones.
    if (layout.header_size == 12) {
        u32(dib, 12);
        u16(dib, static_cast<std::uint32_t>(width));
        u16(dib, static_cast<std::uint32_t>(height));
        u16(dib, 1);
        u16(dib, static_cast<std::uint32_t>(layout.depth));
    } else {
        dib = info_header(layout.header_size, width, layout.top_down ? -height : height,
                          layout.depth, layout.compression,
                          static_cast<std::uint32_t>(palette.size()), layout.masks);
        // A 40-byte header has no room for masks, so they follow it as separate words, four for
        // compression 6 and three otherwise. Longer headers already carry them inside.
        if (layout.header_size == 40 && layout.compression != 0) {
            for (int i = 0; i < (layout.compression == 6 ? 4 : 3); ++i) {
                u32(dib, layout.masks[static_cast<std::size_t>(i)]);
            }
        }
    }
    for (const std::uint32_t rgb : palette) {
        u8(dib, rgb);
        u8(dib, rgb >> 8);
        u8(dib, rgb >> 16);
        // Palette entries are blue, green, red, with a fourth padding byte except after the
        // 12-byte header, where entries are three bytes long.
        if (layout.header_size != 12) {
            u8(dib, 0);
        }
    }
    // Must be taken here, after the palette and before the first row is appended.
    const std::size_t pixel_offset = 14 + dib.size();
    for (int r = 0; r < height; ++r) {
        // Rows are stored from the bottom up unless top_down is set, so with height 4 the first
        // stored row is y = 3.
        const int y = layout.top_down ? r : height - 1 - r;
        std::string row;
        std::uint32_t bits = 0;
        int bit_count = 0;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = pixel(x, y);
            if (layout.depth <= 8) {
                const std::uint32_t rgb = p[0] << 16 | p[1] << 8 | p[2];
                const auto index = static_cast<std::uint32_t>(
                    std::find(palette.begin(), palette.end(), rgb) - palette.begin());
                // The leftmost pixel ends up in the highest bits: at depth 4, indices 1 and 2 make
                // the byte 0x12. The depth must divide 8, or bit_count would step over the flush
                // at 8.
                bits = bits << layout.depth | index;
                bit_count += layout.depth;
                if (bit_count == 8) {
                    u8(row, bits);
                    bits = 0;
                    bit_count = 0;
                }
            } else if (layout.compression != 0 || layout.depth == 16) {
                const std::array<std::uint32_t, 4> masks =
                    layout.compression != 0 ? layout.masks
                                            : std::array<std::uint32_t, 4>{0x7c00, 0x03e0, 0x1f, 0};
                std::uint32_t value = 0;
                for (std::size_t c = 0; c < 4; ++c) {
                    value |= pack(p[c], masks[c]);
                }
                layout.depth == 16 ? u16(row, value) : u32(row, value);
            } else {
                u8(row, p[2]);
                u8(row, p[1]);
                u8(row, p[0]);
                if (layout.depth == 32) {
                    u8(row, p[3]);
                }
            }
        }
        // Moves a part-filled last byte up to the high bits. At depth 1 and width 10, two pixels
        // remain and are shifted left by 6.
        if (bit_count > 0) {
            u8(row, bits << (8 - bit_count));
        }
        // Rows are padded to a multiple of four bytes, so 5 bytes become 8.
        row.resize((row.size() + 3) / 4 * 4, '\0');
        dib += row;
    }
    return file_header(dib.size(), pixel_offset) + dib;
}

// The stream is appended as given, with no check that it fills the picture or ends properly, which
// lets callers pass incomplete data. Depth 8 selects compression 1, any other depth compression 2.
std::string rle_bmp(int width, int height, int depth, const std::vector<std::uint32_t>& palette,
                    const std::string& stream) {
    std::string dib = info_header(40, width, height, depth, depth == 8 ? 1 : 2,
                                  static_cast<std::uint32_t>(palette.size()), {});
    for (const std::uint32_t rgb : palette) {
        u32(dib, rgb);  // blue, green, red, unused
    }
    const std::size_t pixel_offset = 14 + dib.size();
    dib += stream;
    return file_header(dib.size(), pixel_offset) + dib;
}

std::string icon_of(const std::vector<std::string>& entries) {
    std::string out;
    u16(out, 0);
    u16(out, 1);
    u16(out, static_cast<std::uint32_t>(entries.size()));
    // Entry data starts after the 6-byte header and the 16-byte directory records: with two
    // entries, the first is at 38. Both loops must visit the entries in the same order for the
    // offsets to hold.
    std::size_t offset = 6 + 16 * entries.size();
    for (const std::string& entry : entries) {
        out.append(4, '\0');  // sizes, colours, reserved: the reader goes by the entry's header
        u16(out, 1);
        u16(out, 32);
        u32(out, static_cast<std::uint32_t>(entry.size()));
        u32(out, static_cast<std::uint32_t>(offset));
        offset += entry.size();
    }
    for (const std::string& entry : entries) {
        out += entry;
    }
    return out;
}

namespace {

// A GIF of one frame with a 256-colour global table (grey levels, colour 200 red) whose data
// holds `pixels` of colour `index`, every one as a literal code, then its end code.
std::string one_frame_gif(int screen_width, int screen_height, int left, int top, int width,
                          int height, int pixels, std::uint32_t index) {
    std::string out = "GIF89a";
    u16(out, static_cast<std::uint32_t>(screen_width));
    u16(out, static_cast<std::uint32_t>(screen_height));
    u8(out, 0xf7);  // a global table of 256 colours
    u8(out, 0);
    u8(out, 0);
    for (std::uint32_t i = 0; i < 256; ++i) {
        if (i == 200) {
            // The explicit length keeps the two zero bytes, which would otherwise end the literal.
            out.append("\xff\0\0", 3);
        } else {
            out.append(3, static_cast<char>(i));
        }
    }
    out += ',';
    u16(out, static_cast<std::uint32_t>(left));
    u16(out, static_cast<std::uint32_t>(top));
    u16(out, static_cast<std::uint32_t>(width));
    u16(out, static_cast<std::uint32_t>(height));
    u8(out, 0);
    // A minimum code size of 8 makes 256 the clear code and 257 the end code, with codes starting
    // at 9 bits.
    u8(out, 8);
    // Every pixel as a literal code; a clear code before the table would need 10-bit codes.
    std::string data;
    std::uint64_t bits = 0;
    int count = 0;
    // Codes are packed from the low bit up. Fewer than 8 bits are left over between calls and wait
    // for the next code.
    const auto emit = [&](std::uint32_t code) {
        bits |= std::uint64_t{code} << count;
        count += 9;
        while (count >= 8) {
            data.push_back(static_cast<char>(bits & 0xffU));
            bits >>= 8;
            count -= 8;
        }
    };
    emit(256);
    for (int i = 0; i < pixels; ++i) {
        // A decoder adds a table entry for each code after the first following a clear. At most
        // 200 pixels lie between clears, so entries run from 258 to 456 at the highest, below the
        // 512 where codes would widen.
        if (i % 200 == 199) {
            emit(256);
        }
        emit(index);
    }
    emit(257);
    if (count > 0) {
        data.push_back(static_cast<char>(bits & 0xffU));
    }
    // Data is split into blocks whose length fits one byte: 600 bytes become 255, 255 and 90. The
    // zero length written after the loop ends the list.
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::string block = data.substr(i, 255);
        u8(out, static_cast<std::uint32_t>(block.size()));
        out += block;
    }
    u8(out, 0);
    out += ';';
    return out;
}

// PNG integers are big-endian, unlike those written by u32.
void u32_be(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xffU));
    }
}

std::uint32_t u32_be_at(const std::string& bytes, std::size_t pos) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The cast to unsigned char stops bytes of 0x80 and above from being sign-extended into
        // the higher bits. Four bytes must be available at pos.
        value = value << 8 | static_cast<unsigned char>(bytes[pos + i]);
    }
    return value;
}

std::string png_chunk(std::string_view type, std::string_view data) {
    std::string chunk;
    u32_be(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.append(type);
    chunk.append(data);
    // The checksum covers the type and data but not the length, hence the skip of the first four
    // bytes.
    u32_be(chunk,
           static_cast<std::uint32_t>(libdeflate_crc32(0, chunk.data() + 4, chunk.size() - 4)));
    return chunk;
}

// `png` with its image data, joined from all its data chunks, replaced by `change(data)` in one
// chunk (none when empty), every chunk checksum right.
std::string png_with_image_data(const std::string& png,
                                const std::function<std::string(const std::string&)>& change) {
    std::string before;
    std::string after;
    std::string data;
    // Starts after the 8-byte signature. Each chunk has 12 bytes besides its data: length, type
    // and checksum.
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        const std::uint32_t length = u32_be_at(png, pos);
        const std::string chunk = png.substr(pos, 12 + std::size_t{length});
        if (png.compare(pos + 4, 4, "IDAT") == 0) {
            data += chunk.substr(8, length);
        } else {
            (data.empty() ? before : after) += chunk;
        }
        pos += chunk.size();
    }
    // The image data is one zlib stream that may be split across chunks, so it has to be joined
    // before it can be changed.
    const std::string changed = change(data);
    return png.substr(0, 8) + before + (changed.empty() ? "" : png_chunk("IDAT", changed)) + after;
}

std::string inflated(const std::string& stream) {
    // Output is limited to 16 MiB. A larger image fails to decompress and ends in the same
    // exception as a malformed stream.
    std::string raw(std::size_t{1} << 24, '\0');
    std::size_t size = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const libdeflate_result result =
        libdeflate_zlib_decompress(d, stream.data(), stream.size(), raw.data(), raw.size(), &size);
    // Freed before the result is tested, so the throw does not leak the decompressor.
    libdeflate_free_decompressor(d);
    if (result != LIBDEFLATE_SUCCESS) {
        throw std::runtime_error("not a zlib stream");
    }
    raw.resize(size);
    return raw;
}

std::string deflated(const std::string& raw) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    // The bound is large enough for the worst case, so compression cannot run out of room. The
    // string is then cut to the size actually written.
    std::string stream(libdeflate_zlib_compress_bound(c, raw.size()), '\0');
    stream.resize(
        libdeflate_zlib_compress(c, raw.data(), raw.size(), stream.data(), stream.size()));
    libdeflate_free_compressor(c);
    return stream;
}

}  // namespace

std::string gif_with_pixels(int width, int height, int pixels) {
    return one_frame_gif(width, height, 0, 0, width, height, pixels, 100);
}

std::string gif_frame_on_screen(int screen_width, int screen_height, int left, int top, int width,
                                int height) {
    return one_frame_gif(screen_width, screen_height, left, top, width, height, width * height,
                         200);
}

// The last byte of a zlib stream belongs to its checksum, so flipping a bit there leaves the
// compressed pixels intact. The PNG must contain image data, since back() needs a non-empty
// string.
std::string png_with_wrong_zlib_checksum(const std::string& png) {
    return png_with_image_data(png, [](const std::string& data) {
        std::string changed = data;
        changed.back() = static_cast<char>(changed.back() ^ 1);
        return changed;
    });
}

// Cuts the decompressed bytes and compresses them again, so the zlib stream is complete and its
// checksum right while rows are missing. The cut goes by bytes and can fall inside a row.
std::string png_with_share_of_rows(const std::string& png, double share) {
    return png_with_image_data(png, [share](const std::string& data) {
        const std::string raw = inflated(data);
        return deflated(
            raw.substr(0, static_cast<std::size_t>(static_cast<double>(raw.size()) * share)));
    });
}

std::string png_without_image_data(const std::string& png) {
    return png_with_image_data(png, [](const std::string&) { return std::string(); });
}

// The file is laid out as 8-byte header, directory, pixels, then the optional colour map.
// picture.pixel must hold as many values as `samples`, or the strip size and the map's offset
// would not match the bytes written.
std::string tiff_of(const TiffPicture& picture) {
    const int colour_samples = picture.photometric == 2 ? 3 : 1;
    const auto samples = static_cast<std::uint32_t>(colour_samples + picture.extra_samples.size());
    // Each row is tag, field type (3 short, 4 long) and value. TIFF wants tags in ascending order,
    // and tags[8] is read below as the strip's byte count, so a new tag must not shift that
    // position.
    std::vector<std::array<std::uint32_t, 3>> tags = {
        {256, 3, static_cast<std::uint32_t>(picture.width)},
        {257, 3, static_cast<std::uint32_t>(picture.height)},
        {258, 3, 8},
        {259, 3, 1},
        {262, 3, static_cast<std::uint32_t>(picture.photometric)},
        {273, 4, 0},  // the strip's offset, set below
        {277, 3, samples},
        {278, 3, static_cast<std::uint32_t>(picture.height)},
        {279, 4, static_cast<std::uint32_t>(picture.width * picture.height) * samples},
    };
    const bool map = picture.photometric == 3 && picture.colour_map;
    if (map) {
        tags.push_back({320, 3, 0});  // 3 x 256 shorts, after the pixels
    }
    if (!picture.extra_samples.empty()) {
        tags.push_back({338, 3, static_cast<std::uint32_t>(picture.extra_samples[0])});
    }
    // A two-byte count, 12 bytes per tag and a four-byte link to the next directory. Nine tags
    // take 114 bytes, which puts the pixels at 122.
    const std::uint32_t directory_size = 2 + 12 * static_cast<std::uint32_t>(tags.size()) + 4;
    const std::uint32_t pixels_at = 8 + directory_size;
    const std::uint32_t pixel_bytes = tags[8][2];
    std::string out("II*\0\x08\0\0\0", 8);
    u16(out, static_cast<std::uint32_t>(tags.size()));
    for (auto tag : tags) {
        std::uint32_t count = 1;
        if (tag[0] == 320) {
            count = 768;
        } else if (tag[0] == 338) {
            count = static_cast<std::uint32_t>(picture.extra_samples.size());
        }
        // Offsets are filled in on the loop's own copy of the tag, once the directory size is
        // known.
        if (tag[0] == 273) {
            tag[2] = pixels_at;
        } else if (tag[0] == 320) {
            tag[2] = pixels_at + pixel_bytes;
        }
        u16(out, tag[0]);
        u16(out, tag[1]);
        u32(out, count);
        if (tag[1] == 3 && count == 1) {
            u16(out, tag[2]);  // a short sits at the start of the value field
            u16(out, 0);
        } else {
            u32(out, tag[2]);
        }
    }
    // A zero link marks this as the last directory.
    u32(out, 0);
    for (int i = 0; i < picture.width * picture.height; ++i) {
        for (const std::uint8_t sample : picture.pixel) {
            u8(out, sample);
        }
    }
    if (map) {
        // Red, green and blue ramps of 16-bit levels: index i is (i, 255 - i, 0).
        for (int channel = 0; channel < 3; ++channel) {
            for (std::uint32_t i = 0; i < 256; ++i) {
                // Multiplying by 257 stretches 8 bits over 16, so 255 becomes 65535.
                u16(out, (channel == 0 ? i : channel == 1 ? 255 - i : 0) * 257);
            }
        }
    }
    return out;
}

std::string jpeg_cut_in_scan() {
    std::string jpeg = encode_as(noise_image(64, 64, 3), ".jpg");
    const std::size_t scan = jpeg.find("\xff\xda");
    // Keeps the headers and half of what follows the start-of-scan marker. The end marker is then
    // put back, so the file closes normally with its scan data short.
    jpeg.resize(scan + (jpeg.size() - scan) / 2);
    return jpeg + "\xff\xd9";
}

std::string jpeg_damaged_in_restart_interval() {
    vips::VImage noise =
        as_vips(noise_image(64, 64, 3)).extract_band(0, vips::VImage::option()->set("n", 3));
    void* data = nullptr;
    std::size_t size = 0;
    noise.write_to_buffer(".jpg[restart_interval=4]", &data, &size);
    std::string jpeg(static_cast<const char*>(data), size);
    // The buffer was allocated by libvips and belongs to the caller. It is released once the
    // string holds a copy.
    g_free(data);
    // Three bytes in the middle of the second interval, kept clear of markers and stuffed bytes.
    std::size_t restart = jpeg.find("\xff\xd0");
    const std::size_t next = jpeg.find("\xff\xd1", restart);
    std::size_t at = restart + (next - restart) / 2;
    for (int changed = 0; changed < 3; ++at) {
        const auto byte = static_cast<unsigned char>(jpeg[at]);
        const auto before = static_cast<unsigned char>(jpeg[at - 1]);
        // Skips 0xff, the byte after one, and 0xa5, which the XOR would turn into 0xff. Changing
        // any of these could create or destroy a marker.
        if (byte != 0xff && before != 0xff && (byte ^ 0x5aU) != 0xff) {
            jpeg[at] = static_cast<char>(byte ^ 0x5aU);
            ++changed;
        }
    }
    return jpeg;
}

std::string jpeg_with_stray_bytes_before_tables(const std::string& jpeg, const std::string& stray) {
    std::string out = jpeg;
    // Goes in front of the first quantisation table marker. If the JPEG has none, find returns
    // npos and insert throws std::out_of_range.
    out.insert(out.find("\xff\xdb"), stray);
    return out;
}

// Supplies 4 of the 16 declared rows and no end-of-bitmap code. BMP rows run upwards, so the four
// red rows are the bottom ones.
std::string rle8_stopping_early() {
    std::string stream;
    for (int row = 0; row < 4; ++row) {
        stream += std::string("\x10\x01\x00\x00", 4);  // 16 pixels of colour 1, end of row
    }
    return rle_bmp(16, 16, 8, {0x000000, 0xff0000}, stream);
}

std::string icon_with_cut_bitmap() {
    Image picture{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 200)};
    std::string icon = encode_ico({picture});
    // A single-entry icon has a 6-byte header and one 16-byte record, so its bitmap starts at 22.
    const std::size_t offset = 22;
    const std::size_t kept = (icon.size() - offset) / 2;
    icon.resize(offset + kept);
    // Rewrites the record's size field, at 6 + 8, to the shortened length, so the directory agrees
    // with the file and the bitmap itself is what falls short. Two bytes are filled in, so kept
    // must stay below 65536.
    icon.replace(
        14, 4,
        std::string{static_cast<char>(kept & 0xff), static_cast<char>(kept >> 8), '\0', '\0'});
    return icon;
}

}  // namespace brimvane::test
