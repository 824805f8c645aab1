/*
 * Ranks the pictures listed in an icon file's directory and returns the best one.
 * largest_icon_entry bounds each entry against the file, has inspect read its size and depth, and
 * keeps the leader so far. One bad entry rejects the whole file, even if a better one was already
 * found. The result views the caller's bytes, which must outlive it.
 */
#include "ico_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bmp_reader.hpp"
#include "common/byte_order.hpp"
#include "decode.hpp"

namespace brimvane::detail {
namespace {

constexpr std::size_t DIRECTORY_HEADER_SIZE = 6;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 16;
constexpr std::uint32_t ICON_TYPE = 1;
constexpr std::size_t PNG_HEADER_END = 24;  // signature, IHDR length and type, width, height
constexpr std::uint32_t PNG_DEPTH = 32;

[[noreturn]] void damaged() {
    throw UnreadableImage(DAMAGED);
}

struct Candidate {
    IconEntry entry;
    std::uint64_t area = 0;
    std::uint32_t depth = 0;
};

Candidate inspect(std::string_view data) {
    Candidate candidate;
    candidate.entry.data = data;
    if (data.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE) {
        // The length is tested first, since substr throws out_of_range for a start past the end.
        if (data.size() < PNG_HEADER_END || data.substr(12, 4) != "IHDR") {
            damaged();
        }
        candidate.entry.png = true;
        candidate.entry.width = read_u32_be(data, 16);
        candidate.entry.height = read_u32_be(data, 20);
        // The PNG's own bit depth is not read: at equal area it beats a 24-bit bitmap and ties
        // with a 32-bit one.
        candidate.depth = PNG_DEPTH;
    } else {
        const BitmapShape shape = icon_bitmap_shape(data);
        candidate.entry.width = shape.width;
        candidate.entry.height = shape.height;
        candidate.depth = shape.depth;
    }
    candidate.area = std::uint64_t{candidate.entry.width} * candidate.entry.height;
    return candidate;
}

}  // namespace

IconEntry largest_icon_entry(std::string_view file) {
    if (file.size() < DIRECTORY_HEADER_SIZE || read_u16_le(file, 0) != 0 ||
        read_u16_le(file, 2) != ICON_TYPE) {
        damaged();
    }
    const std::size_t count = read_u16_le(file, 4);
    // Two entries give 6 + 2 * 16 = 38, the lowest offset their data may have.
    const std::size_t data_start = DIRECTORY_HEADER_SIZE + count * DIRECTORY_ENTRY_SIZE;
    if (count == 0 || file.size() < data_start) {
        damaged();
    }
    Candidate best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = DIRECTORY_HEADER_SIZE + i * DIRECTORY_ENTRY_SIZE;
        const std::uint64_t size = read_u32_le(file, at + 8);
        const std::uint64_t offset = read_u32_le(file, at + 12);
        // Both values come from 32-bit fields, so their 64-bit sum cannot wrap.
        if (offset < data_start || offset + size > file.size()) {
            damaged();
        }
        const Candidate candidate = inspect(file.substr(offset, size));
        // The first entry is taken even with zero area; strict comparisons keep the earlier of
        // equals.
        if (i == 0 || candidate.area > best.area ||
            (candidate.area == best.area && candidate.depth > best.depth)) {
            best = candidate;
        }
    }
    return best.entry;
}

}  // namespace brimvane::detail
