#pragma once
// Raw deflate streams for the PNG encoder: libdeflate at any level through a shared pool of
// compressors, and zlib's level 9 as a second opinion.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/byte_order.hpp"

namespace brimvane::detail {

inline constexpr int BEST_COMPRESSION_LEVEL = 12;

// Room for compressed output, left uninitialised: only the pages the compressor writes are ever
// touched, a small part of the worst-case bound for images that compress well.
std::unique_ptr<std::uint8_t[]> output_room(std::size_t size);

// A raw deflate stream (no zlib header or checksum) of `data` at a libdeflate level (0 to 12).
// Throws Error when no compressor can be set up.
Bytes deflate_raw(const Bytes& data, int level);

// zlib's own level 9 with the given strategy as a raw deflate stream, or nothing if it fails.
std::optional<Bytes> classic_deflate_raw(const Bytes& data, int strategy);

}  // namespace brimvane::detail
