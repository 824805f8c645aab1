/*
 * Checks that PNG, TIFF and WebP data is complete and consistent without producing a single pixel.
 * The three formats have separate entry points that share only the error raised for damage. The
 * PNG path walks the chunks in file order, lets the header fix how many bytes the image data must
 * inflate to, and streams that data through zlib to compare. The TIFF path reads the first
 * directory through a bounds-checked reader and tests where the pixel blocks lie. The WebP path
 * follows chunk lengths only and does not look inside the image data.
 */
#include "container_checks.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_order.hpp"
#include "common/parallel.hpp"
#include "decode.hpp"

namespace brimvane::detail {
namespace {

// Being noreturn, it can end a branch of a function that returns a value, as in tiff_value, with
// no dummy return after it.
[[noreturn]] void damaged() {
    throw UnreadableImage(DAMAGED);
}

// ---- PNG ----

struct PngHeader {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // All channels together: 16-bit RGBA gives 4 * 16 = 64, 1-bit grey gives 1.
    std::uint32_t bits_per_pixel = 0;
    bool interlaced = false;
    bool palette = false;
};

// `data` must hold the 13 bytes of an IHDR chunk; check_png_data tests the length before calling.
PngHeader read_png_header(std::string_view data) {
    PngHeader header;
    header.width = read_u32_be(data, 0);
    header.height = read_u32_be(data, 4);
    const std::uint32_t depth = byte_at(data, 8);
    const std::uint32_t colour = byte_at(data, 9);
    // Channels of each colour type, and the depths it allows as a bit set.
    struct Kind {
        std::uint32_t channels;
        // Bit n is set when depth n is allowed: 0x10100 has bits 8 and 16. The unused colour types
        // 1 and 5 allow no depth, so the depth test refuses them.
        std::uint32_t depths;
    };
    constexpr std::array<Kind, 7> KINDS{
        {{1, 0x10116}, {0, 0}, {3, 0x10100}, {1, 0x116}, {2, 0x10100}, {0, 0}, {4, 0x10100}}};
    // The order matters: `colour` is bounded before it indexes KINDS, and `depth` before it is
    // used as a shift count. A depth of 0 fails too, as no kind has bit 0 set.
    if (header.width == 0 || header.height == 0 || header.width > 0x7fffffffU ||
        header.height > 0x7fffffffU || colour >= KINDS.size() || depth > 16 ||
        ((KINDS[colour].depths >> depth) & 1U) == 0 || byte_at(data, 10) != 0 ||
        byte_at(data, 11) != 0 || byte_at(data, 12) > 1) {
        damaged();
    }
    header.bits_per_pixel = KINDS[colour].channels * depth;
    header.interlaced = byte_at(data, 12) == 1;
    header.palette = colour == 3;
    return header;
}

// The bytes of filtered rows the image data must inflate to: a filter byte and the packed
// samples of each row, of each of the seven passes when interlaced.
std::uint64_t png_raw_size(const PngHeader& header) {
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, plus the
    // filter byte, so 3 per row. A pass without columns or rows has no filter bytes either, hence
    // the early 0.
    const auto rows = [&header](std::uint64_t width, std::uint64_t height) -> std::uint64_t {
        if (width == 0 || height == 0) {
            return 0;
        }
        return height * ((width * header.bits_per_pixel + 7) / 8 + 1);
    };
    if (!header.interlaced) {
        return rows(header.width, header.height);
    }
    // Adam7: each pass's first column and row and its steps.
    constexpr std::array<std::array<std::uint64_t, 4>, 7> PASSES{{{0, 0, 8, 8},
                                                                  {4, 0, 8, 8},
                                                                  {0, 4, 4, 8},
                                                                  {2, 0, 4, 4},
                                                                  {0, 2, 2, 4},
                                                                  {1, 0, 2, 2},
                                                                  {0, 1, 1, 2}}};
    std::uint64_t total = 0;
    for (const auto& [x0, y0, dx, dy] : PASSES) {
        // Rounds up the number of columns the pass touches. For the second pass (x0 = 4, dx = 8) a
        // width of 5 gives (5 - 4 + 7) / 8 = 1. The comparison comes first because the unsigned
        // subtraction would wrap for a narrower picture.
        const std::uint64_t width = header.width > x0 ? (header.width - x0 + dx - 1) / dx : 0;
        const std::uint64_t height = header.height > y0 ? (header.height - y0 + dy - 1) / dy : 0;
        total += rows(width, height);
    }
    return total;
}

// Inflates the image data as its chunks arrive, keeping none of it: only the count of bytes
// and zlib's verdict on the stream and its checksum.
class ImageDataCheck {
  public:
    ImageDataCheck(std::uint64_t expected, std::stop_token stop)
        : expected_(expected), stop_(std::move(stop)) {
        // When this throws, the destructor does not run, so inflateEnd is only reached for a
        // stream that was set up.
        if (inflateInit(&stream_) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~ImageDataCheck() { inflateEnd(&stream_); }
    // The stream owns zlib's internal state; a copy would release it a second time.
    ImageDataCheck(const ImageDataCheck&) = delete;
    ImageDataCheck& operator=(const ImageDataCheck&) = delete;

    // Takes the next stretch of one continuous zlib stream. The stream may be split between chunks
    // at any byte, so its state stays in `stream_` from call to call, and the calls must follow
    // file order.
    void add(std::string_view data) {
        // Bytes after the end of the stream change no pixel; the decoder ignores them too.
        while (!data.empty() && !ended_) {
            // zlib counts its input in a uInt, so longer data is fed in pieces of at most 2^30
            // bytes.
            const auto piece = static_cast<uInt>(std::min<std::size_t>(data.size(), 1U << 30));
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            stream_.avail_in = piece;
            // A full window may mean that more output is waiting, so inflating goes on until a
            // call leaves room in it. Each round overwrites the window, and a stop request is
            // noticed at least once per 64 KiB of output.
            do {
                throw_if_stopped(stop_);
                stream_.next_out = window_.data();
                stream_.avail_out = static_cast<uInt>(window_.size());
                const int status = inflate(&stream_, Z_NO_FLUSH);
                if (status == Z_STREAM_END) {
                    ended_ = true;
                } else if (status != Z_OK && status != Z_BUF_ERROR) {
                    damaged();  // bad data or a wrong checksum
                }
                // More rows than the header promises: the data contradicts it, and inflating
                // on could cost without end.
                if (stream_.total_out > expected_) {
                    damaged();
                }
            } while (stream_.avail_out == 0 && !ended_);
            data.remove_prefix(piece - stream_.avail_in);
            // Input left over although the window had room and the stream has not ended: zlib
            // cannot go on with it.
            if (stream_.avail_in != 0 && !ended_) {
                damaged();
            }
        }
    }

    // Ask only after the last piece was added. Surplus rows are already refused in `add`; this
    // catches a stream that never ended or ended with too few bytes.
    bool whole() const { return ended_ && stream_.total_out == expected_; }

  private:
    std::uint64_t expected_;
    std::stop_token stop_;
    // Zeroed because inflateInit reads the allocator fields; null ones select zlib's own
    // allocation.
    z_stream stream_{};
    // Part of the object, which check_png_data creates on the heap, so these 64 KiB do not burden
    // the stack.
    std::array<Bytef, 1U << 16> window_{};
    bool ended_ = false;
};

bool is_chunk(std::string_view type, std::string_view name) {
    return type == name;
}

// ---- TIFF ----

class TiffReader {
  public:
    explicit TiffReader(std::string_view file) : file_(file) {
        if (file.size() < 8) {
            damaged();
        }
        // The byte order has to be known before u16 is used on the next line. Version 43 marks a
        // BigTIFF file, with 8-byte offsets and counts.
        little_ = file[0] == 'I';
        big_ = u16(2) == 43;
    }

    bool big() const { return big_; }

    std::uint64_t u8(std::uint64_t pos) const { return unsigned_at(pos, 1); }
    std::uint64_t u16(std::uint64_t pos) const { return unsigned_at(pos, 2); }
    std::uint64_t u32(std::uint64_t pos) const { return unsigned_at(pos, 4); }
    std::uint64_t u64(std::uint64_t pos) const { return unsigned_at(pos, 8); }
    // An offset field: 4 bytes in a classic file, 8 in a big one.
    std::uint64_t offset(std::uint64_t pos) const { return big_ ? u64(pos) : u32(pos); }

    std::uint64_t size() const { return file_.size(); }

  private:
    std::uint64_t unsigned_at(std::uint64_t pos, std::uint32_t bytes) const {
        // Comparing `pos` first keeps the subtraction from wrapping, and adding nothing to `pos`
        // means that even an offset near 2^64 is refused correctly.
        if (pos > file_.size() || file_.size() - pos < bytes) {
            damaged();
        }
        std::uint64_t value = 0;
        for (std::uint32_t i = 0; i < bytes; ++i) {
            // The bytes 01 02 give 0x0201 in little-endian order (shifts 0, 8) and 0x0102 in
            // big-endian order (shifts 8, 0).
            const std::uint32_t shift = 8 * (little_ ? i : bytes - 1 - i);
            value |= std::uint64_t{byte_at(file_, static_cast<std::size_t>(pos + i))} << shift;
        }
        return value;
    }

    std::string_view file_;
    bool little_ = true;
    bool big_ = false;
};

// One directory entry: its values lie at `at`, `count` of `size` bytes each.
struct TiffEntry {
    std::uint64_t type = 0;
    std::uint64_t count = 0;
    // A position from the start of the file, whether the values sit in the entry itself or
    // elsewhere.
    std::uint64_t at = 0;
    std::uint32_t size = 0;
};

// Bytes per value of a field type, or 0 for an unknown one, which read_tiff_first_page refuses
// before it divides by the size.
constexpr std::uint32_t tiff_type_size(std::uint64_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:  // bytes, text
            return 1;
        case 3:
        case 8:  // shorts
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:  // longs, floats, directories
            return 4;
        case 5:
        case 10:
        case 12:
        case 16:
        case 17:
        case 18:  // rationals, doubles, 8-byte
            return 8;
        default:
            return 0;
    }
}

// The whole-number value `index` of `entry`.
std::uint64_t tiff_value(const TiffReader& reader, const TiffEntry& entry, std::uint64_t index) {
    // `index` must be below `entry.count`. The whole value range was checked against the file when
    // the entry was read, so this sum cannot overflow.
    const std::uint64_t at = entry.at + index * entry.size;
    switch (entry.type) {
        case 1:
        case 7:
            return reader.u8(at);
        case 3:
            return reader.u16(at);
        case 4:
        case 13:
            return reader.u32(at);
        case 16:
        case 18:
            return reader.u64(at);
        // Text, signed, fractional and floating-point types have a known size but cannot serve as
        // an offset, count or code here.
        default:
            damaged();
    }
}

constexpr std::uint64_t BITS_PER_SAMPLE = 258;
constexpr std::uint64_t PHOTOMETRIC = 262;
constexpr std::uint64_t STRIP_OFFSETS = 273;
constexpr std::uint64_t STRIP_BYTE_COUNTS = 279;
constexpr std::uint64_t COLOUR_MAP = 320;
constexpr std::uint64_t TILE_OFFSETS = 324;
constexpr std::uint64_t TILE_BYTE_COUNTS = 325;
constexpr std::uint64_t EXTRA_SAMPLES = 338;
// Not a tag like the numbers above, but the PHOTOMETRIC value of a picture whose samples index a
// colour map.
constexpr std::uint64_t PALETTE = 3;

// Throws unless every block of data that `offsets` and `counts` name lies inside the file. A
// missing count list is the decoder's to estimate.
void check_blocks(const TiffReader& reader, const TiffEntry* offsets, const TiffEntry* counts) {
    if (offsets == nullptr || counts == nullptr) {
        return;
    }
    const std::uint64_t blocks = std::min(offsets->count, counts->count);
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::uint64_t start = tiff_value(reader, *offsets, i);
        const std::uint64_t length = tiff_value(reader, *counts, i);
        // Written as a subtraction because start + length could wrap with 8-byte values. In a file
        // of 1000 bytes, a block at 900 may be 100 bytes long, not 101.
        if (start > reader.size() || reader.size() - start < length) {
            damaged();
        }
    }
}

}  // namespace

// Each round handles one chunk and moves `pos` on by at least 12 bytes; the loop ends at IEND or
// by throwing. `pos` never passes the end of the file, which keeps the unsigned subtractions
// valid.
void check_png_data(std::string_view file, const std::stop_token& stop) {
    if (!file.starts_with(PNG_SIGNATURE)) {
        damaged();
    }
    std::size_t pos = PNG_SIGNATURE.size();
    std::optional<PngHeader> header;
    std::unique_ptr<ImageDataCheck> image_data;
    bool colour_table = false;
    for (;;) {
        // 12 bytes is the smallest chunk: length, type and checksum of 4 bytes each, with no data.
        if (file.size() - pos < 12) {
            damaged();
        }
        const std::uint32_t length = read_u32_be(file, pos);
        if (length > PNG_MAX_CHUNK_LENGTH || file.size() - pos - 12 < length) {
            damaged();
        }
        const std::string_view type = file.substr(pos + 4, 4);
        const std::string_view data = file.substr(pos + 8, length);
        // A capital first letter marks a critical chunk: 'I' (0x49) has bit 0x20 clear, 't' (0x74)
        // has it set. tRNS is ancillary but changes transparency, so its checksum is verified as
        // well.
        const bool critical = (byte_at(type, 0) & 0x20U) == 0;
        if (critical || is_chunk(type, "tRNS")) {
            // The checksum covers type and data but not the length field. `type` and `data` are
            // adjacent in the file, so one run of 4 + length bytes takes in both.
            const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4 + length);
            if (crc != read_u32_be(file, pos + 8 + length)) {
                damaged();
            }
        }
        pos += 12 + std::size_t{length};
        // The first chunk must be the header. From then on `image_data` is set as well, so the
        // branches below and the final test can use it without a null check.
        if (!header) {
            if (!is_chunk(type, "IHDR") || length != 13) {
                damaged();
            }
            header = read_png_header(data);
            // Comes before the inflating state is created and before the raw size is computed from
            // the dimensions.
            check_pixel_budget(header->width, header->height);
            image_data = std::make_unique<ImageDataCheck>(png_raw_size(*header), stop);
        } else if (is_chunk(type, "PLTE")) {
            colour_table = true;
        } else if (is_chunk(type, "IDAT")) {
            if (header->palette && !colour_table) {
                damaged();
            }
            image_data->add(data);
        } else if (is_chunk(type, "IEND")) {
            break;
        }
    }
    // A file without any IDAT chunk fails here too, since its stream never ended.
    if (!image_data->whole()) {
        damaged();
    }
}

namespace {

// The decoder reads samples of whole bytes (8, 16, 32 or 64 bits) and the packed 1, 2 and 4 bits
// of grey and palette pictures; any other depth, which TIFF allows, is refused by name.
void check_sample_depth(const TiffReader& reader, const TiffEntry* bits_per_sample) {
    if (bits_per_sample == nullptr) {
        return;  // one bit, by default
    }
    const std::uint64_t bits = tiff_value(reader, *bits_per_sample, 0);
    constexpr std::array<std::uint64_t, 7> READ = {1, 2, 4, 8, 16, 32, 64};
    // A 12-bit picture, for example, ends here with "12-bit TIFF is not supported" instead of the
    // general damage message.
    if (std::find(READ.begin(), READ.end(), bits) == READ.end()) {
        throw UnreadableImage(fmt::format("{}-bit TIFF is not supported", bits));
    }
}

}  // namespace

TiffFirstPage read_tiff_first_page(std::string_view file) {
    const TiffReader reader(file);
    // A classic file has the directory's offset at byte 4, a 2-byte entry count and 12-byte
    // entries; a BigTIFF file has them at byte 8, with 8 bytes and 20 bytes. Only this one
    // directory is read.
    const std::uint64_t directory = reader.big() ? reader.u64(8) : reader.u32(4);
    const std::uint64_t entries = reader.big() ? reader.u64(directory) : reader.u16(directory);
    const std::uint64_t first = directory + (reader.big() ? 8 : 2);
    const std::uint64_t entry_size = reader.big() ? 20 : 12;
    // Dividing the room left avoids multiplying an entry count that may be as large as 2^64 - 1.
    if (first > file.size() || (file.size() - first) / entry_size < entries) {
        damaged();
    }
    // The entries that decide where the pixels are and what they mean; other tags are the
    // decoder's to judge, as it ignores many a broken one.
    std::optional<TiffEntry> bits_per_sample;
    std::optional<TiffEntry> photometric;
    std::optional<TiffEntry> strip_offsets;
    std::optional<TiffEntry> strip_byte_counts;
    std::optional<TiffEntry> tile_offsets;
    std::optional<TiffEntry> tile_byte_counts;
    std::optional<TiffEntry> colour_map;
    std::optional<TiffEntry> extra_samples;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t at = first + i * entry_size;
        // Points at the variable the entry belongs in; if a tag is repeated, its last entry stays.
        std::optional<TiffEntry>* slot = nullptr;
        switch (reader.u16(at)) {
            case BITS_PER_SAMPLE:
                slot = &bits_per_sample;
                break;
            case PHOTOMETRIC:
                slot = &photometric;
                break;
            case STRIP_OFFSETS:
                slot = &strip_offsets;
                break;
            case STRIP_BYTE_COUNTS:
                slot = &strip_byte_counts;
                break;
            case TILE_OFFSETS:
                slot = &tile_offsets;
                break;
            case TILE_BYTE_COUNTS:
                slot = &tile_byte_counts;
                break;
            case COLOUR_MAP:
                slot = &colour_map;
                break;
            case EXTRA_SAMPLES:
                slot = &extra_samples;
                break;
            default:
                continue;
        }
        TiffEntry entry;
        entry.type = reader.u16(at + 2);
        entry.count = reader.big() ? reader.u64(at + 4) : reader.u32(at + 4);
        entry.size = tiff_type_size(entry.type);
        const std::uint64_t field = at + (reader.big() ? 12 : 8);
        const std::uint64_t field_size = reader.big() ? 8 : 4;
        // The zero test guards the division, and the limit on `count` keeps count * size within
        // the file size, so the products below cannot overflow.
        if (entry.size == 0 || entry.count > file.size() / entry.size) {
            damaged();
        }
        // Values that fit are stored in the field itself, others at the offset it holds. In a
        // classic file two shorts (4 bytes) sit in the field, while three (6 bytes) lie elsewhere.
        entry.at = entry.count * entry.size <= field_size ? field : reader.offset(field);
        if (entry.at > file.size() || file.size() - entry.at < entry.count * entry.size) {
            damaged();
        }
        *slot = entry;
    }
    // Treats an entry with no values like a missing one, so that reading value 0 of the result is
    // valid. The pointer refers to the local optional and must not outlive it.
    const auto present = [](const std::optional<TiffEntry>& entry) {
        return entry && entry->count > 0 ? &*entry : nullptr;
    };
    check_sample_depth(reader, present(bits_per_sample));
    check_blocks(reader, present(strip_offsets), present(strip_byte_counts));
    check_blocks(reader, present(tile_offsets), present(tile_byte_counts));
    if (present(photometric) != nullptr && tiff_value(reader, *photometric, 0) == PALETTE &&
        !colour_map) {
        damaged();
    }
    TiffFirstPage page;
    if (const TiffEntry* extra = present(extra_samples); extra != nullptr) {
        // Capped so that an 8-byte count survives the narrowing to 32 bits.
        page.extra_samples =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(extra->count, 0xffff));
        const std::uint64_t kind = tiff_value(reader, *extra, 0);
        page.first_extra_is_alpha = kind == 1 || kind == 2;  // associated or unassociated alpha
    }
    return page;
}

void check_webp_chunks(std::string_view file) {
    if (file.size() < 12) {
        damaged();
    }
    // The size field counts from byte 8, after itself. Adding in 64 bits keeps a size near 2^32
    // from wrapping, and the end must at least cover the 4-byte form type up to byte 12.
    const std::uint64_t end = std::uint64_t{8} + read_u32_le(file, 4);
    if (end > file.size() || end < 12) {
        damaged();
    }
    bool image = false;
    std::uint64_t pos = 12;
    while (pos + 8 <= end) {
        const std::string_view type = file.substr(static_cast<std::size_t>(pos), 4);
        const std::uint64_t length = read_u32_le(file, static_cast<std::size_t>(pos) + 4);
        if (end - pos - 8 < length) {
            damaged();
        }
        image = image || type == "VP8 " || type == "VP8L" || type == "ANMF";
        // Chunks are padded to an even length: 5 bytes of data advance by 8 + 5 + 1 = 14.
        pos += 8 + length + (length & 1U);
        if (pos > end) {
            break;  // the last chunk's padding byte may be missing
        }
    }
    // Intact chunks alone are not enough: at least one must carry a still picture or an animation
    // frame.
    if (!image) {
        damaged();
    }
}

}  // namespace brimvane::detail
