#include "png_encoder.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brimvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t BYTES_PER_PIXEL = 4;
// The PNG format caps chunk lengths (and image sides) at 2^31 - 1.
constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7fffffffU;
constexpr int BEST_COMPRESSION_LEVEL = 12;
// Level used only to decide between the filtered and the unfiltered stream: it ranks the two
// like level 12 does in practice, at a small fraction of the time.
constexpr int TRIAL_COMPRESSION_LEVEL = 6;
// Below this many scanline bytes every candidate is compressed in full, zlib's level 9 included:
// on tiny or noise-like images zlib can beat libdeflate by a few bytes, and at this size the
// extra tries cost well under a millisecond.
constexpr std::size_t SMALL_STREAM_LIMIT = 64 * 1024;
// Large images that the quick trial shrinks at least this many times are flat artwork. On them the
// best level's near-optimal parsing costs thirty to seventy times level 9 for a few percent, so
// they get libdeflate's FLAT_ART_LEVEL and zlib's level 9, the smaller kept; photographs and
// detailed art keep the best level.
constexpr std::size_t FLAT_ART_RATIO = 16;
constexpr std::size_t FLAT_ART_MIN_STREAM = 1024 * 1024;
constexpr int FLAT_ART_LEVEL = 9;
// Deflate cannot expand data by more than about 1032 to 1; a header promising more pixels than its
// compressed data could hold is rejected before anything is allocated for them.
constexpr std::uint64_t MAX_INFLATE_RATIO = 1100;

enum Filter : std::uint8_t { NONE = 0, SUB = 1, UP = 2, AVERAGE = 3, PAETH = 4 };
constexpr int FILTER_COUNT = 5;

// --- byte helpers -------------------------------------------------------------------------------

void append_u32_be(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

std::uint32_t read_u32_be(std::string_view bytes, std::size_t pos) {
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[pos + i]));
    };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

// Appends one chunk; the CRC covers the type and the data.
void append_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_u32_be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t crc_start = out.size();
    out.append(type);
    out.append(data);
    append_u32_be(out, libdeflate_crc32(0, out.data() + crc_start, out.size() - crc_start));
}

// --- filters ------------------------------------------------------------------------------------

std::uint8_t paeth_predictor(std::uint8_t left, std::uint8_t up, std::uint8_t up_left) {
    const int estimate = left + up - up_left;
    const int to_left = std::abs(estimate - left);
    const int to_up = std::abs(estimate - up);
    const int to_up_left = std::abs(estimate - up_left);
    if (to_left <= to_up && to_left <= to_up_left) {
        return left;
    }
    return to_up <= to_up_left ? up : up_left;
}

// The predicted value of byte `i` of a row from the already known bytes before and above it. The
// filter is a template argument so that the per-byte loops below carry no branch on it.
template <Filter F>
std::uint8_t predict(const std::uint8_t* row, const std::uint8_t* prev, std::size_t i) {
    const std::uint8_t left = i >= BYTES_PER_PIXEL ? row[i - BYTES_PER_PIXEL] : 0;
    const std::uint8_t up = prev[i];
    const std::uint8_t up_left = i >= BYTES_PER_PIXEL ? prev[i - BYTES_PER_PIXEL] : 0;
    if constexpr (F == SUB) {
        return left;
    } else if constexpr (F == UP) {
        return up;
    } else if constexpr (F == AVERAGE) {
        return static_cast<std::uint8_t>((left + up) / 2);
    } else if constexpr (F == PAETH) {
        return paeth_predictor(left, up, up_left);
    } else {
        return 0;
    }
}

// Filters one row of raw bytes (`prev` is the raw row above, zeros for the first row) into `out`
// and returns its cost: the sum of the filtered bytes read as signed values, without sign. The
// filter with the lowest cost tends to compress best.
template <Filter F>
std::uint64_t filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t length,
                         std::uint8_t* out) {
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto value = static_cast<std::uint8_t>(row[i] - predict<F>(row, prev, i));
        out[i] = value;
        cost += value < 128 ? value : 256U - value;
    }
    return cost;
}

std::uint64_t filter_row(Filter filter, const std::uint8_t* row, const std::uint8_t* prev,
                         std::size_t length, std::uint8_t* out) {
    switch (filter) {
        case SUB:
            return filter_row<SUB>(row, prev, length, out);
        case UP:
            return filter_row<UP>(row, prev, length, out);
        case AVERAGE:
            return filter_row<AVERAGE>(row, prev, length, out);
        case PAETH:
            return filter_row<PAETH>(row, prev, length, out);
        case NONE:
            break;
    }
    return filter_row<NONE>(row, prev, length, out);
}

// The inverse of filter_row: rebuilds `row` from its filtered bytes and the raw row above.
template <Filter F>
void unfilter_row(const std::uint8_t* in, const std::uint8_t* prev, std::size_t length,
                  std::uint8_t* row) {
    for (std::size_t i = 0; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(in[i] + predict<F>(row, prev, i));
    }
}

void unfilter_row(Filter filter, const std::uint8_t* in, const std::uint8_t* prev,
                  std::size_t length, std::uint8_t* row) {
    switch (filter) {
        case SUB:
            return unfilter_row<SUB>(in, prev, length, row);
        case UP:
            return unfilter_row<UP>(in, prev, length, row);
        case AVERAGE:
            return unfilter_row<AVERAGE>(in, prev, length, row);
        case PAETH:
            return unfilter_row<PAETH>(in, prev, length, row);
        case NONE:
            break;
    }
    unfilter_row<NONE>(in, prev, length, row);
}

// The scanline stream with filter type 0 on every row.
Bytes unfiltered_scanlines(const Image& image, std::size_t row_bytes) {
    Bytes stream;
    stream.reserve((row_bytes + 1) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        const auto* row = image.pixels.data() + static_cast<std::size_t>(y) * row_bytes;
        stream.push_back(NONE);
        stream.insert(stream.end(), row, row + row_bytes);
    }
    return stream;
}

// The scanline stream with the cheapest filter chosen for each row. Sets `all_none` when every row
// chose filter type 0, i.e. the stream equals the unfiltered one.
Bytes adaptive_scanlines(const Image& image, std::size_t row_bytes, bool& all_none) {
    Bytes stream;
    stream.reserve((row_bytes + 1) * static_cast<std::size_t>(image.height));
    const Bytes zero_row(row_bytes, 0);
    Bytes best(row_bytes);
    Bytes trial(row_bytes);
    all_none = true;
    for (int y = 0; y < image.height; ++y) {
        const auto* row = image.pixels.data() + static_cast<std::size_t>(y) * row_bytes;
        const auto* prev = y == 0 ? zero_row.data() : row - row_bytes;
        auto best_filter = NONE;
        std::uint64_t best_cost = filter_row(NONE, row, prev, row_bytes, best.data());
        for (int f = SUB; f < FILTER_COUNT; ++f) {
            const auto filter = static_cast<Filter>(f);
            const std::uint64_t cost = filter_row(filter, row, prev, row_bytes, trial.data());
            if (cost < best_cost) {
                best_cost = cost;
                best_filter = filter;
                best.swap(trial);
            }
        }
        stream.push_back(best_filter);
        stream.insert(stream.end(), best.begin(), best.end());
        all_none = all_none && best_filter == NONE;
    }
    return stream;
}

// --- deflate ------------------------------------------------------------------------------------

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// Compressors are large and slow to set up, so each thread keeps one per level for all its images.
libdeflate_compressor& compressor_for(int level) {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressors[13];
    auto& compressor = compressors[level];
    if (!compressor) {
        compressor.reset(libdeflate_alloc_compressor(level));
        if (!compressor) {
            throw Error("Out of memory while setting up the PNG compressor");
        }
    }
    return *compressor;
}

// Room for compressed output, left uninitialised: only the pages the compressor writes are ever
// touched, a small part of the worst-case bound for images that compress well.
std::unique_ptr<std::uint8_t[]> output_room(std::size_t size) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]);
}

Bytes zlib_compress(const Bytes& data, int level) {
    libdeflate_compressor& compressor = compressor_for(level);
    const std::size_t bound = libdeflate_zlib_compress_bound(&compressor, data.size());
    const auto out = output_room(bound);
    const std::size_t size =
        libdeflate_zlib_compress(&compressor, data.data(), data.size(), out.get(), bound);
    if (size == 0) {
        throw Error("PNG compression failed");
    }
    return Bytes(out.get(), out.get() + size);
}

// zlib's own level 9 with the given strategy, or nothing if it fails.
std::optional<Bytes> classic_zlib_compress(const Bytes& data, int strategy) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, strategy) != Z_OK) {
        return std::nullopt;
    }
    const uLong bound = deflateBound(&stream, data.size());
    const auto out = output_room(bound);
    stream.next_in = const_cast<Bytes::value_type*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.get();
    stream.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&stream, Z_FINISH);
    const uLong size = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        return std::nullopt;
    }
    return Bytes(out.get(), out.get() + size);
}

void keep_smaller(Bytes& best, std::optional<Bytes> candidate) {
    if (candidate && candidate->size() < best.size()) {
        best = std::move(*candidate);
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

// Inflates a zlib stream that must yield exactly `size` bytes.
Bytes zlib_decompress(const std::string& data, std::size_t size) {
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) {
        throw Error("Out of memory while setting up the PNG decompressor");
    }
    Bytes out(size);
    const auto result = libdeflate_zlib_decompress(decompressor.get(), data.data(), data.size(),
                                                   out.data(), out.size(), nullptr);
    if (result != LIBDEFLATE_SUCCESS) {
        throw Error("PNG image data is corrupt");
    }
    return out;
}

// A small image tries both streams at the best level, and zlib's level 9 too: at this size every
// try costs well under a millisecond.
Bytes smallest_of_everything(const Image& image, std::size_t row_bytes, Bytes stream,
                             bool all_none) {
    Bytes best = zlib_compress(stream, BEST_COMPRESSION_LEVEL);
    if (!all_none) {
        Bytes plain = unfiltered_scanlines(image, row_bytes);
        Bytes plain_best = zlib_compress(plain, BEST_COMPRESSION_LEVEL);
        if (plain_best.size() < best.size()) {
            stream = std::move(plain);
            best = std::move(plain_best);
        }
    }
    keep_smaller(best, classic_zlib_compress(stream, Z_FILTERED));
    keep_smaller(best, classic_zlib_compress(stream, Z_DEFAULT_STRATEGY));
    return best;
}

// --- file structure -----------------------------------------------------------------------------

void check_encodable(const Image& image) {
    if (image.width <= 0 || image.height <= 0) {
        throw InvalidValue("Cannot encode an empty image as PNG");
    }
    const auto expected = static_cast<std::uint64_t>(image.width) *
                          static_cast<std::uint64_t>(image.height) * BYTES_PER_PIXEL;
    if (image.pixels.size() != expected) {
        throw InvalidValue("Image pixel data does not match its size");
    }
}

std::string ihdr_data(const Image& image) {
    std::string data;
    append_u32_be(data, static_cast<std::uint32_t>(image.width));
    append_u32_be(data, static_cast<std::uint32_t>(image.height));
    data.push_back(8);  // bit depth
    data.push_back(6);  // colour type: RGBA
    data.push_back(0);  // compression: deflate
    data.push_back(0);  // filter method: adaptive
    data.push_back(0);  // no interlace
    return data;
}

std::string assemble_png(const Image& image, const Bytes& zlib_stream) {
    std::string out;
    out.reserve(PNG_SIGNATURE.size() + 25 + zlib_stream.size() + 12 + 12);
    out.append(PNG_SIGNATURE);
    append_chunk(out, "IHDR", ihdr_data(image));
    const std::string_view stream(reinterpret_cast<const char*>(zlib_stream.data()),
                                  zlib_stream.size());
    for (std::size_t pos = 0; pos < stream.size(); pos += MAX_CHUNK_LENGTH) {
        append_chunk(out, "IDAT", stream.substr(pos, MAX_CHUNK_LENGTH));
    }
    append_chunk(out, "IEND", {});
    return out;
}

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

PngHeader parse_ihdr(std::string_view data) {
    if (data.size() != 13) {
        throw Error("PNG header is malformed");
    }
    const PngHeader header{read_u32_be(data, 0), read_u32_be(data, 4)};
    if (header.width == 0 || header.height == 0 || header.width > MAX_CHUNK_LENGTH ||
        header.height > MAX_CHUNK_LENGTH) {
        throw Error("PNG image size is invalid");
    }
    const std::string_view format = data.substr(8);
    if (format != std::string_view("\x08\x06\x00\x00\x00", 5)) {
        throw Error("Unsupported PNG: only 8-bit RGBA without interlace can be read");
    }
    return header;
}

// Rebuilds the raw pixel rows from the inflated scanlines (each a filter byte and the row).
void unfilter_scanlines(const Bytes& scanlines, std::size_t row_bytes, Image& image) {
    const Bytes zero_row(row_bytes, 0);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        const auto* in = scanlines.data() + y * (row_bytes + 1);
        if (in[0] >= FILTER_COUNT) {
            throw Error("PNG row has an unknown filter type");
        }
        const auto filter = static_cast<Filter>(in[0]);
        auto* row = image.pixels.data() + y * row_bytes;
        const auto* prev = y == 0 ? zero_row.data() : row - row_bytes;
        unfilter_row(filter, in + 1, prev, row_bytes, row);
    }
}

std::string compress_png(const Image& image) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * BYTES_PER_PIXEL;
    bool all_none = false;
    Bytes stream = adaptive_scanlines(image, row_bytes, all_none);
    if (stream.size() < SMALL_STREAM_LIMIT) {
        return assemble_png(image,
                            smallest_of_everything(image, row_bytes, std::move(stream), all_none));
    }
    // Flat art and tiny images often compress better without filters. A quick trial ranks the
    // filtered and the unfiltered stream; only the winner is compressed at the final level.
    Bytes trial = zlib_compress(stream, TRIAL_COMPRESSION_LEVEL);
    bool filtered = !all_none;
    if (filtered) {
        Bytes plain = unfiltered_scanlines(image, row_bytes);
        Bytes plain_trial = zlib_compress(plain, TRIAL_COMPRESSION_LEVEL);
        if (plain_trial.size() < trial.size()) {
            stream = std::move(plain);
            trial = std::move(plain_trial);
            filtered = false;
        }
    }
    const bool flat_art =
        stream.size() >= FLAT_ART_MIN_STREAM && stream.size() >= FLAT_ART_RATIO * trial.size();
    Bytes best = zlib_compress(stream, flat_art ? FLAT_ART_LEVEL : BEST_COMPRESSION_LEVEL);
    if (flat_art) {
        // On flat art zlib's own level 9 is fast and often smaller than libdeflate's.
        keep_smaller(best, classic_zlib_compress(stream, Z_DEFAULT_STRATEGY));
        if (filtered) {
            keep_smaller(best, classic_zlib_compress(stream, Z_FILTERED));
        }
    }
    keep_smaller(best, std::move(trial));
    return assemble_png(image, best);
}

}  // namespace

std::string encode_png(const Image& image) {
    check_encodable(image);
    return compress_png(image);
}

Image decode_png(std::string_view bytes) {
    if (bytes.substr(0, PNG_SIGNATURE.size()) != PNG_SIGNATURE) {
        throw Error("Not a PNG file");
    }
    std::optional<PngHeader> header;
    std::string zlib_stream;
    bool ended = false;
    std::size_t pos = PNG_SIGNATURE.size();
    while (!ended) {
        if (bytes.size() - pos < 12) {
            throw Error("PNG data is truncated");
        }
        const std::uint32_t length = read_u32_be(bytes, pos);
        if (length > MAX_CHUNK_LENGTH || length > bytes.size() - pos - 12) {
            throw Error("PNG data is truncated");
        }
        const std::string_view type = bytes.substr(pos + 4, 4);
        const std::string_view data = bytes.substr(pos + 8, length);
        const std::uint32_t stored_crc = read_u32_be(bytes, pos + 8 + length);
        if (libdeflate_crc32(0, bytes.data() + pos + 4, 4 + length) != stored_crc) {
            throw Error("PNG chunk checksum mismatch");
        }
        if (!header && type != "IHDR") {
            throw Error("PNG data does not start with a header");
        }
        if (type == "IHDR") {
            if (header) {
                throw Error("PNG data has a second header");
            }
            header = parse_ihdr(data);
        } else if (type == "IDAT") {
            zlib_stream.append(data);
        } else if (type == "IEND") {
            ended = true;
        }
        // Other chunks carry nothing that changes the pixels of an RGBA image.
        pos += 12 + length;
    }

    const std::uint64_t row_bytes = std::uint64_t{header->width} * BYTES_PER_PIXEL;
    const std::uint64_t scanline_bytes = (row_bytes + 1) * header->height;
    if (zlib_stream.empty() || scanline_bytes / MAX_INFLATE_RATIO > zlib_stream.size()) {
        throw Error("PNG image data is truncated");
    }
    const Bytes scanlines = zlib_decompress(zlib_stream, scanline_bytes);

    Image image;
    image.width = static_cast<int>(header->width);
    image.height = static_cast<int>(header->height);
    image.pixels.resize(row_bytes * header->height);
    unfilter_scanlines(scanlines, row_bytes, image);
    return image;
}

}  // namespace brimvane
