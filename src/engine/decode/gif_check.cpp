#include "gif_check.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_order.hpp"
#include "decode.hpp"

namespace brimvane::detail {
namespace {

constexpr std::size_t HEADER_SIZE = 13;  // signature, version, screen descriptor
constexpr std::size_t IMAGE_DESCRIPTOR_SIZE = 10;
constexpr std::uint32_t COLOUR_TABLE_FLAG = 0x80;
constexpr char EXTENSION = 0x21;
constexpr char IMAGE = 0x2c;
constexpr int MAX_CODE_BITS = 12;
constexpr std::size_t MAX_CODES = std::size_t{1} << MAX_CODE_BITS;

[[noreturn]] void damaged() {
    throw UnreadableImage(DAMAGED);
}

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::uint32_t byte() {
        need(1);
        return byte_at(bytes_, pos_++);
    }

    void skip(std::size_t count) {
        need(count);
        pos_ += count;
    }

    std::size_t pos() const { return pos_; }

    // The data sub-blocks that follow, joined; stops at the end of the file when the block
    // terminator is missing, so that the caller can judge what was there.
    std::string sub_blocks() {
        std::string data;
        while (pos_ < bytes_.size()) {
            const std::size_t length = byte_at(bytes_, pos_++);
            if (length == 0) {
                return data;
            }
            const std::size_t available = std::min(length, bytes_.size() - pos_);
            data.append(bytes_.substr(pos_, available));
            pos_ += available;
        }
        return data;
    }

    void skip_sub_blocks() { sub_blocks(); }

  private:
    void need(std::size_t count) const {
        if (bytes_.size() - pos_ < count) {
            damaged();
        }
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// The number of pixels an LZW stream yields before its end code or the end of its data, stopping
// once `wanted` is reached. Only the length of each table entry is tracked, not its pixels.
std::uint64_t lzw_pixel_count(std::string_view data, std::uint32_t min_code_size,
                              std::uint64_t wanted) {
    if (min_code_size < 1 || min_code_size >= MAX_CODE_BITS) {
        damaged();
    }
    const std::uint32_t clear = 1U << min_code_size;
    const std::uint32_t end = clear + 1;
    std::array<std::uint32_t, MAX_CODES> length{};
    for (std::uint32_t i = 0; i < clear; ++i) {
        length[i] = 1;
    }
    std::uint32_t code_bits = min_code_size + 1;
    std::uint32_t next = end + 1;
    bool have_previous = false;
    std::uint32_t previous = 0;
    std::uint64_t pixels = 0;
    std::uint64_t bit = 0;
    const std::uint64_t total_bits = std::uint64_t{data.size()} * 8;
    while (pixels < wanted && bit + code_bits <= total_bits) {
        std::uint32_t code = 0;
        for (std::uint32_t i = 0; i < code_bits; ++i, ++bit) {
            code |= ((byte_at(data, bit / 8) >> (bit % 8)) & 1U) << i;
        }
        if (code == clear) {
            code_bits = min_code_size + 1;
            next = end + 1;
            have_previous = false;
            continue;
        }
        if (code == end) {
            break;
        }
        if (!have_previous) {
            if (code >= clear) {
                damaged();
            }
            pixels += 1;
        } else {
            if (code > next || (code == next && next >= MAX_CODES)) {
                damaged();
            }
            const std::uint32_t produced = code == next ? length[previous] + 1 : length[code];
            if (next < MAX_CODES) {
                length[next] = length[previous] + 1;
                ++next;
                if (next == (1U << code_bits) && code_bits < MAX_CODE_BITS) {
                    ++code_bits;
                }
            }
            pixels += produced;
        }
        have_previous = true;
        previous = code;
    }
    return pixels;
}

}  // namespace

namespace {

// Walks `reader` past the header and the extensions before the first frame, to the byte after
// that frame's separator: the start of its descriptor.
std::size_t to_first_frame(Reader& reader) {
    reader.skip(HEADER_SIZE - 3);
    const std::uint32_t screen_flags = reader.byte();
    reader.skip(2);
    if ((screen_flags & COLOUR_TABLE_FLAG) != 0) {
        reader.skip(3 * (std::size_t{2} << (screen_flags & 7U)));
    }
    for (;;) {
        const auto block = static_cast<char>(reader.byte());
        if (block == EXTENSION) {
            reader.skip(1);  // label
            reader.skip_sub_blocks();
        } else if (block == IMAGE) {
            return reader.pos();
        } else {  // the trailer or anything else before any frame
            damaged();
        }
    }
}

}  // namespace

GifFirstFrame gif_first_frame(std::string_view file) {
    Reader reader(file);
    const std::size_t descriptor = to_first_frame(reader);
    reader.skip(IMAGE_DESCRIPTOR_SIZE - 1);
    return {read_u16_le(file, 6),
            read_u16_le(file, 8),
            read_u16_le(file, descriptor),
            read_u16_le(file, descriptor + 2),
            read_u16_le(file, descriptor + 4),
            read_u16_le(file, descriptor + 6)};
}

void check_gif_first_frame(std::string_view file) {
    Reader reader(file);
    const std::size_t descriptor = to_first_frame(reader);
    reader.skip(IMAGE_DESCRIPTOR_SIZE - 2);
    const std::uint32_t frame_flags = reader.byte();
    if ((frame_flags & COLOUR_TABLE_FLAG) != 0) {
        reader.skip(3 * (std::size_t{2} << (frame_flags & 7U)));
    }
    const std::uint64_t width = read_u16_le(file, descriptor + 4);
    const std::uint64_t height = read_u16_le(file, descriptor + 6);
    const std::uint32_t min_code_size = reader.byte();
    const std::uint64_t wanted = width * height;
    if (lzw_pixel_count(reader.sub_blocks(), min_code_size, wanted) < wanted) {
        damaged();
    }
}

}  // namespace brimvane::detail
