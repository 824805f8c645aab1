#pragma once
// Joining raw deflate streams compressed separately (the pieces of one image, made in parallel)
// into one zlib stream.

#include <cstddef>
#include <vector>

#include "common/byte_order.hpp"

namespace brimvane::detail {

// One piece of the image compressed: a raw deflate stream, and the Adler-32 checksum and length of
// the scanlines it holds.
struct CompressedPiece {
    Bytes deflated;
    unsigned long adler = 0;
    std::size_t length = 0;
};

// The piece holding `scanlines` compressed as `deflated`.
CompressedPiece piece_of(const Bytes& scanlines, Bytes deflated);

// The zlib stream (header, the joined pieces, the checksum of all their scanlines) of the pieces
// in order. Modifies the pieces' streams.
Bytes zlib_stream_of(std::vector<CompressedPiece>& pieces);

}  // namespace brimvane::detail
