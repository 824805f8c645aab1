#pragma once
// The layout of an ICO file as the writer makes it: a directory of 16-byte entries, PNG or 32-bit
// bitmap entry data.

#include <cstddef>
#include <cstdint>

namespace brimvane::detail {

inline constexpr std::size_t ICO_DIRECTORY_HEADER_SIZE = 6;
inline constexpr std::size_t ICO_DIRECTORY_ENTRY_SIZE = 16;
inline constexpr std::size_t ICO_BITMAP_HEADER_SIZE = 40;
inline constexpr int ICO_MAX_ENTRY_SIZE = 256;
inline constexpr std::uint16_t ICO_ICON_TYPE = 1;
inline constexpr std::uint16_t ICO_BITS_PER_PIXEL = 32;

// Each row of the 1-bit AND mask is padded to a whole number of 32-bit words.
inline std::size_t ico_mask_row_bytes(std::size_t width) {
    return (width + 31) / 32 * 4;
}

}  // namespace brimvane::detail
