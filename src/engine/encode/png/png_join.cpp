#include "png_join.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "brimvane/errors.hpp"
#include "png_deflate.hpp"

namespace brimvane::detail {
namespace {

// Where a raw deflate stream's last block starts (its final-block flag), and how many bits of the
// stream's last byte are unused padding.
struct StreamEnd {
    std::size_t final_header_byte = 0;
    int final_header_bit = 0;
    int unused_bits = 0;
};

struct InflateEnder {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Walks the blocks of a raw deflate stream with zlib's block-by-block inflate, noting where each
// block header starts; the last one noted is the final block's.
StreamEnd find_stream_end(const Bytes& raw) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        throw Error("Out of memory while joining PNG data");
    }
    const std::unique_ptr<z_stream, InflateEnder> guard(&stream);
    stream.next_in = const_cast<Bytes::value_type*>(raw.data());
    const std::size_t junk_size = 64 * 1024;
    const auto junk = output_room(junk_size);
    StreamEnd end;
    for (;;) {
        if (stream.avail_in == 0) {
            // zlib counts its input in 32 bits; larger streams are fed in parts.
            const auto used = static_cast<std::size_t>(stream.next_in - raw.data());
            stream.avail_in = static_cast<uInt>(std::min<std::size_t>(raw.size() - used, 1U << 30));
        }
        stream.next_out = junk.get();
        stream.avail_out = static_cast<uInt>(junk_size);
        const int result = inflate(&stream, Z_BLOCK);
        if (result != Z_OK) {
            // Z_BLOCK stops at the end of the final block, before the stream's end is reached.
            throw Error("PNG compression failed");
        }
        const bool at_block_boundary = (stream.data_type & 128) != 0;
        const bool after_final_block = (stream.data_type & 64) != 0;
        const int unused = stream.data_type & 7;
        if (at_block_boundary && after_final_block) {
            end.unused_bits = unused;
            return end;
        }
        if (at_block_boundary) {
            // The next block's header starts right after the bits used so far.
            const auto consumed = static_cast<std::size_t>(stream.next_in - raw.data());
            end.final_header_byte = unused > 0 ? consumed - 1 : consumed;
            end.final_header_bit = unused > 0 ? 8 - unused : 0;
        }
    }
}

// Joins raw deflate streams made separately into one: every stream but the last has its
// final-block flag cleared and is padded to a byte boundary with an empty stored block, as a sync
// flush would do. Modifies the pieces' streams.
Bytes join_raw_streams(std::vector<CompressedPiece>& pieces) {
    Bytes joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Bytes& piece = pieces[i].deflated;
        if (i + 1 == pieces.size()) {
            joined.insert(joined.end(), piece.begin(), piece.end());
            break;
        }
        const StreamEnd end = find_stream_end(piece);
        piece[end.final_header_byte] =
            static_cast<std::uint8_t>(piece[end.final_header_byte] & ~(1U << end.final_header_bit));
        joined.insert(joined.end(), piece.begin(), piece.end());
        if (end.unused_bits == 0) {
            continue;  // already on a byte boundary
        }
        // An empty stored block: three zero header bits in the padding (spilling into one more
        // zero byte when the padding is shorter), then a zero length and its complement.
        joined.back() &= static_cast<std::uint8_t>((1U << (8 - end.unused_bits)) - 1);
        if (end.unused_bits < 3) {
            joined.push_back(0);
        }
        joined.insert(joined.end(), {0x00, 0x00, 0xff, 0xff});
    }
    return joined;
}

}  // namespace

CompressedPiece piece_of(const Bytes& scanlines, Bytes deflated) {
    return {std::move(deflated), libdeflate_adler32(1, scanlines.data(), scanlines.size()),
            scanlines.size()};
}

Bytes zlib_stream_of(std::vector<CompressedPiece>& pieces) {
    uLong adler = pieces.front().adler;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        adler = adler32_combine(adler, pieces[i].adler, static_cast<z_off_t>(pieces[i].length));
    }
    Bytes stream = {0x78, 0xda};  // deflate with a 32 KiB window, maximum compression
    const Bytes joined = join_raw_streams(pieces);
    stream.insert(stream.end(), joined.begin(), joined.end());
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return stream;
}

}  // namespace brimvane::detail
