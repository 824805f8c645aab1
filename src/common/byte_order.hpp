#pragma once
// Reading and appending fixed-size integers in the byte orders of the file formats the engine
// reads and writes: big-endian for PNG, little-endian for ICO and BMP. Readers expect the caller
// to have checked that the bytes exist.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brimvane::detail {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
// The PNG format caps chunk lengths (and image sides) at 2^31 - 1.
inline constexpr std::uint32_t PNG_MAX_CHUNK_LENGTH = 0x7fffffffU;

inline std::uint32_t byte_at(std::string_view bytes, std::size_t pos) {
    return static_cast<std::uint8_t>(bytes[pos]);
}

inline std::uint32_t read_u16_le(std::string_view bytes, std::size_t pos) {
    return byte_at(bytes, pos) | (byte_at(bytes, pos + 1) << 8);
}

inline std::uint32_t read_u32_le(std::string_view bytes, std::size_t pos) {
    return read_u16_le(bytes, pos) | (read_u16_le(bytes, pos + 2) << 16);
}

inline std::uint32_t read_u32_be(std::string_view bytes, std::size_t pos) {
    return (byte_at(bytes, pos) << 24) | (byte_at(bytes, pos + 1) << 16) |
           (byte_at(bytes, pos + 2) << 8) | byte_at(bytes, pos + 3);
}

inline void append_u8(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xffU));
}

inline void append_u16_le(std::string& out, std::uint32_t value) {
    append_u8(out, value);
    append_u8(out, value >> 8);
}

inline void append_u32_le(std::string& out, std::uint32_t value) {
    append_u16_le(out, value & 0xffffU);
    append_u16_le(out, value >> 16);
}

inline void append_u32_be(std::string& out, std::uint32_t value) {
    append_u8(out, value >> 24);
    append_u8(out, value >> 16);
    append_u8(out, value >> 8);
    append_u8(out, value);
}

}  // namespace brimvane::detail
