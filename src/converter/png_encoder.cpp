#include "png_encoder.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "byte_order.hpp"
#include "parallel.hpp"

namespace brimvane {
namespace {

using detail::append_u32_be;
using detail::PNG_SIGNATURE;
using detail::read_u32_be;

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t BYTES_PER_PIXEL = 4;
// The PNG format caps chunk lengths (and image sides) at 2^31 - 1.
constexpr std::uint32_t MAX_CHUNK_LENGTH = 0x7fffffffU;
constexpr int BEST_COMPRESSION_LEVEL = 12;
// The level for pieces too large for every try: near-optimal parsing like the best level, with a
// shallower search that costs about two thirds of its time for a fraction of a percent in size.
constexpr int FINAL_COMPRESSION_LEVEL = 11;
// Large images are cut into up to MAX_PIECES pieces of at least PIECE_BYTES of scanlines each,
// compressed in parallel. Each cut costs the next piece the matches it could have found before it,
// a few hundred bytes; in return the cores share even a single image's work, and libdeflate's
// near-optimal parsing runs faster on the smaller inputs.
constexpr std::size_t PIECE_BYTES = 256 * 1024;
constexpr std::size_t MAX_PIECES = 4;
// Level used only to rank the candidate scanline streams of a piece: libdeflate's fastest ranks
// them like the final level does in practice, at a few percent of its time.
constexpr int TRIAL_COMPRESSION_LEVEL = 1;
// Below this many scanline bytes every candidate is compressed in full, zlib's level 9 included:
// on tiny or noise-like images zlib can beat libdeflate by a few bytes, and at this size the
// extra tries cost well under a millisecond.
constexpr std::size_t SMALL_STREAM_LIMIT = 64 * 1024;
constexpr std::size_t SMALL_PIECE_TRIES = 2;
// Pieces that the quick trial shrinks at least this many times are flat artwork (logos shrink a
// hundred times and more; drawn icons and their enlargements under fifty). On them near-optimal
// parsing costs thirty to seventy times level 9 for a few percent, so they get FLAT_ART_LEVEL, and
// pieces up to CLASSIC_TRY_LIMIT bytes zlib's level 9 too, the smaller kept (on larger ones zlib's
// long match chains cost more than all the rest).
constexpr std::size_t FLAT_ART_RATIO = 32;
constexpr int FLAT_ART_LEVEL = 9;
constexpr std::size_t CLASSIC_TRY_LIMIT = 512 * 1024;
// Pieces that the quick trial shrinks less than 3.5 times (given in halves) are photographic:
// their filtered values scatter widely, and level 11's deeper search saves them about a quarter of
// a percent over level 10 for a sixth more time. Drawn art keeps the final level.
constexpr std::size_t PHOTO_RATIO_HALVES = 7;
constexpr int PHOTO_LEVEL = 10;
// Deflate cannot expand data by more than about 1032 to 1; a header promising more pixels than its
// compressed data could hold is rejected before anything is allocated for them.
constexpr std::uint64_t MAX_INFLATE_RATIO = 1100;

enum Filter : std::uint8_t { NONE = 0, SUB = 1, UP = 2, AVERAGE = 3, PAETH = 4 };
constexpr int FILTER_COUNT = 5;

// Appends one chunk; the CRC covers the type and the data.
void append_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_u32_be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t crc_start = out.size();
    out.append(type);
    out.append(data);
    append_u32_be(out, libdeflate_crc32(0, out.data() + crc_start, out.size() - crc_start));
}

// --- filters ------------------------------------------------------------------------------------

// The predicted value of a byte from its neighbours to the left, above, and above-left (zero where
// the row or image has none). The filter is a template argument so that the per-byte loops below
// carry no branch on it; Paeth's distances are written without the estimate so that its choice
// compiles to vector selects.
template <Filter F>
int prediction(int left, int up, int up_left) {
    if constexpr (F == SUB) {
        return left;
    } else if constexpr (F == UP) {
        return up;
    } else if constexpr (F == AVERAGE) {
        return (left + up) >> 1;
    } else if constexpr (F == PAETH) {
        const int to_left = std::abs(up - up_left);
        const int to_up = std::abs(left - up_left);
        const int to_up_left = std::abs(left + up - 2 * up_left);
        const int up_or_up_left = to_up <= to_up_left ? up : up_left;
        return to_left <= to_up && to_left <= to_up_left ? left : up_or_up_left;
    } else {
        return 0;
    }
}

// The predicted value of byte `i` of a row from the already known bytes before and above it.
template <Filter F>
std::uint8_t predict(const std::uint8_t* row, const std::uint8_t* prev, std::size_t i) {
    const int left = i >= BYTES_PER_PIXEL ? row[i - BYTES_PER_PIXEL] : 0;
    const int up_left = i >= BYTES_PER_PIXEL ? prev[i - BYTES_PER_PIXEL] : 0;
    return static_cast<std::uint8_t>(prediction<F>(left, prev[i], up_left));
}

// Filters one row of raw bytes (`prev` is the raw row above, zeros for the first row) into `out`.
// The first pixel has no left neighbours; the loop over the rest has no branch on the position, so
// the compiler turns it into vector code.
template <Filter F>
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t length,
                std::uint8_t* out) {
    const std::size_t first = std::min(length, BYTES_PER_PIXEL);
    for (std::size_t i = 0; i < first; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - predict<F>(row, prev, i));
    }
    for (std::size_t i = first; i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(
            row[i] - prediction<F>(row[i - BYTES_PER_PIXEL], prev[i], prev[i - BYTES_PER_PIXEL]));
    }
}

void filter_row(Filter filter, const std::uint8_t* row, const std::uint8_t* prev,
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
    filter_row<NONE>(row, prev, length, out);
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

// The rows [first, last) of an image, the unit the encoder compresses on its own.
struct RowRange {
    const Image& image;
    std::size_t row_bytes;
    int first;
    int last;

    std::size_t stream_bytes() const {
        return (row_bytes + 1) * static_cast<std::size_t>(last - first);
    }
    const std::uint8_t* row(int y) const {
        return image.pixels.data() + static_cast<std::size_t>(y) * row_bytes;
    }
};

// The scanline stream with filter type 0 on every row.
Bytes unfiltered_scanlines(const RowRange& rows) {
    Bytes stream;
    stream.reserve(rows.stream_bytes());
    for (int y = rows.first; y < rows.last; ++y) {
        stream.push_back(NONE);
        stream.insert(stream.end(), rows.row(y), rows.row(y) + rows.row_bytes);
    }
    return stream;
}

// How a row's filter is chosen: each filter's output is scored and the lowest score wins. Every
// score guesses what deflate will make of the row; which guess is best depends on the picture, so
// a stream is made by each and a quick trial keeps the smallest.
enum class RowScore {
    // The sum of the filtered bytes read as signed values, without sign: the classic guess, which
    // other encoders use.
    sum_of_magnitudes,
    // The row's Shannon entropy (as a sum of count * log2(count), higher is better, negated):
    // good on photographs, whose filtered values scatter around zero.
    entropy,
    // The number of distinct byte pairs in the row: fewer pairs mean more repeats for deflate to
    // find, which suits drawn artwork and smooth enlargements.
    byte_pairs,
};

double sum_of_magnitudes_score(const std::uint8_t* bytes, std::size_t length) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        sum += bytes[i] < 128 ? bytes[i] : 256U - bytes[i];
    }
    return static_cast<double>(sum);
}

double entropy_score(const std::uint8_t* bytes, std::size_t length) {
    std::array<std::uint32_t, 256> counts{};
    for (std::size_t i = 0; i < length; ++i) {
        ++counts[bytes[i]];
    }
    double sum = 0;
    for (const std::uint32_t count : counts) {
        if (count > 1) {
            sum += count * std::log2(static_cast<double>(count));
        }
    }
    return -sum;
}

double byte_pairs_score(const std::uint8_t* bytes, std::size_t length) {
    std::array<std::uint64_t, 65536 / 64> seen{};
    std::size_t distinct = 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned pair = static_cast<unsigned>(bytes[i - 1]) << 8 | bytes[i];
        const std::uint64_t bit = std::uint64_t{1} << (pair & 63);
        distinct += (seen[pair >> 6] & bit) == 0 ? 1 : 0;
        seen[pair >> 6] |= bit;
    }
    return static_cast<double>(distinct);
}

// The score of one filtered row (`line` starts with the filter type byte).
double row_score(RowScore score, const std::uint8_t* line, std::size_t length) {
    switch (score) {
        case RowScore::sum_of_magnitudes:
            return sum_of_magnitudes_score(line + 1, length - 1);
        case RowScore::entropy:
            return entropy_score(line + 1, length - 1);
        case RowScore::byte_pairs:
            break;
    }
    return byte_pairs_score(line, length);
}

// --- deflate ------------------------------------------------------------------------------------

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// Compressors are large and slow to set up, and the threads that compress come and go with each
// image, so finished compressors wait here, per level, for the next piece on any thread.
std::mutex idle_compressors_mutex;
std::array<std::vector<Compressor>, 13> idle_compressors;

// A compressor of one level, borrowed for one compression and then given back.
class BorrowedCompressor {
  public:
    explicit BorrowedCompressor(int level) : _level(level) {
        {
            const std::lock_guard lock(idle_compressors_mutex);
            auto& idle = idle_compressors.at(static_cast<std::size_t>(level));
            if (!idle.empty()) {
                _compressor = std::move(idle.back());
                idle.pop_back();
                return;
            }
        }
        _compressor.reset(libdeflate_alloc_compressor(level));
        if (!_compressor) {
            throw Error("Out of memory while setting up the PNG compressor");
        }
    }
    BorrowedCompressor(const BorrowedCompressor&) = delete;
    BorrowedCompressor& operator=(const BorrowedCompressor&) = delete;
    ~BorrowedCompressor() {
        try {
            const std::lock_guard lock(idle_compressors_mutex);
            idle_compressors.at(static_cast<std::size_t>(_level)).push_back(std::move(_compressor));
        } catch (...) {
            // Not kept for later: the compressor is freed with this object.
        }
    }
    libdeflate_compressor* get() const { return _compressor.get(); }

  private:
    int _level;
    Compressor _compressor;
};

// Room for compressed output, left uninitialised: only the pages the compressor writes are ever
// touched, a small part of the worst-case bound for images that compress well.
std::unique_ptr<std::uint8_t[]> output_room(std::size_t size) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]);
}

// A raw deflate stream (no zlib header or checksum): the pieces of one image are joined later.
Bytes deflate_raw(const Bytes& data, int level) {
    const BorrowedCompressor compressor(level);
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), data.size());
    const auto out = output_room(bound);
    const std::size_t size =
        libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.get(), bound);
    if (size == 0) {
        throw Error("PNG compression failed");
    }
    return Bytes(out.get(), out.get() + size);
}

// zlib's own level 9 with the given strategy as a raw deflate stream, or nothing if it fails.
std::optional<Bytes> classic_deflate_raw(const Bytes& data, int strategy) {
    z_stream stream{};
    if (data.size() > std::numeric_limits<uInt>::max() / 2) {
        return std::nullopt;  // zlib counts in 32 bits; such pieces never get here anyway
    }
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, strategy) != Z_OK) {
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

// One piece of the image compressed: a raw deflate stream, and the Adler-32 checksum and length of
// the scanlines it holds.
struct CompressedPiece {
    Bytes deflated;
    uLong adler = 0;
    std::size_t length = 0;
};

CompressedPiece piece_of(const Bytes& scanlines, Bytes deflated) {
    return {std::move(deflated), libdeflate_adler32(1, scanlines.data(), scanlines.size()),
            scanlines.size()};
}

constexpr std::array<RowScore, 3> ROW_SCORES = {RowScore::sum_of_magnitudes, RowScore::byte_pairs,
                                                RowScore::entropy};

// The candidate scanline streams of a piece: one per row score (the classic one first), each row
// filtered by the filter its score likes best, and the unfiltered stream unless a score already
// chose no filter for every row. Every filter's output is made once per row and scored by all.
std::vector<Bytes> candidate_streams(const RowRange& rows) {
    const std::size_t line = rows.row_bytes + 1;
    std::vector<Bytes> streams(ROW_SCORES.size(), Bytes(rows.stream_bytes()));
    std::array<bool, ROW_SCORES.size()> all_none{};
    all_none.fill(true);
    const Bytes zero_row(rows.row_bytes, 0);
    std::array<Bytes, FILTER_COUNT> filtered;
    for (int f = NONE; f < FILTER_COUNT; ++f) {
        filtered[f].resize(line);
        filtered[f][0] = static_cast<std::uint8_t>(f);
    }
    for (int y = rows.first; y < rows.last; ++y) {
        const std::uint8_t* row = rows.row(y);
        const std::uint8_t* prev = y == 0 ? zero_row.data() : row - rows.row_bytes;
        for (int f = NONE; f < FILTER_COUNT; ++f) {
            filter_row(static_cast<Filter>(f), row, prev, rows.row_bytes, filtered[f].data() + 1);
        }
        const std::size_t at = static_cast<std::size_t>(y - rows.first) * line;
        for (std::size_t s = 0; s < ROW_SCORES.size(); ++s) {
            int best = NONE;
            double best_score = std::numeric_limits<double>::infinity();
            for (int f = NONE; f < FILTER_COUNT; ++f) {
                const double value = row_score(ROW_SCORES[s], filtered[f].data(), line);
                if (value < best_score) {
                    best_score = value;
                    best = f;
                }
            }
            std::copy(filtered[best].begin(), filtered[best].end(), streams[s].begin() + at);
            all_none[s] = all_none[s] && best == NONE;
        }
    }
    if (std::none_of(all_none.begin(), all_none.end(), [](bool none) { return none; })) {
        streams.push_back(unfiltered_scanlines(rows));
    }
    return streams;
}

// Tries zlib's own level 9 on the winning stream and on the classic one (index 0), keeping
// whatever is smallest in `best` and the index of its stream in `kept`. zlib sometimes beats
// libdeflate by a few bytes on flat or tiny images, and with the classic stream the result is
// no larger than what other encoders make at level 9.
void try_classic_level9(const std::vector<Bytes>& streams, Bytes& best, std::size_t& kept) {
    const std::size_t winner = kept;
    const auto try_stream = [&](std::size_t i, int strategy) {
        std::optional<Bytes> candidate = classic_deflate_raw(streams[i], strategy);
        if (candidate && candidate->size() < best.size()) {
            best = std::move(*candidate);
            kept = i;
        }
    };
    // The classic stream with the strategy other encoders use for filtered data, and the winner
    // with zlib's default.
    try_stream(0, Z_FILTERED);
    try_stream(winner, Z_DEFAULT_STRATEGY);
}

// Indices of `streams` from the smallest to the largest output of a quick trial compression.
std::vector<std::size_t> ranked_by_trial(const std::vector<Bytes>& streams) {
    std::vector<std::size_t> sizes;
    for (const Bytes& stream : streams) {
        sizes.push_back(deflate_raw(stream, TRIAL_COMPRESSION_LEVEL).size());
    }
    std::vector<std::size_t> order(streams.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&sizes](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
    return order;
}

// A small piece tries at the best level the SMALL_PIECE_TRIES streams that a quick trial ranks
// best, and the unfiltered one (on flat colour the trial cannot tell the streams apart, and the
// unfiltered one wins by a byte or two); then zlib's level 9. At this size each try costs a few
// milliseconds at most.
CompressedPiece smallest_of_everything(const std::vector<Bytes>& streams) {
    std::vector<std::size_t> tries = ranked_by_trial(streams);
    tries.resize(std::min(tries.size(), SMALL_PIECE_TRIES));
    const std::size_t unfiltered = streams.size() - 1;  // see candidate_streams
    if (streams.size() > ROW_SCORES.size() &&
        std::find(tries.begin(), tries.end(), unfiltered) == tries.end()) {
        tries.push_back(unfiltered);
    }
    std::size_t kept = tries.front();
    Bytes best;
    for (const std::size_t i : tries) {
        Bytes candidate = deflate_raw(streams[i], BEST_COMPRESSION_LEVEL);
        if (best.empty() || candidate.size() < best.size()) {
            best = std::move(candidate);
            kept = i;
        }
    }
    try_classic_level9(streams, best, kept);
    return piece_of(streams[kept], std::move(best));
}

// One piece of the image as a raw deflate stream, as small as the encoder's effort allows.
CompressedPiece compress_rows(const RowRange& rows) {
    const std::vector<Bytes> streams = candidate_streams(rows);
    if (rows.stream_bytes() < SMALL_STREAM_LIMIT) {
        return smallest_of_everything(streams);
    }
    // A quick trial ranks the streams; only the winner is compressed at the final level.
    std::size_t winner = 0;
    Bytes trial;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        Bytes candidate = deflate_raw(streams[i], TRIAL_COMPRESSION_LEVEL);
        if (trial.empty() || candidate.size() < trial.size()) {
            trial = std::move(candidate);
            winner = i;
        }
    }
    const bool flat_art = streams[winner].size() >= FLAT_ART_RATIO * trial.size();
    const bool photographic = PHOTO_RATIO_HALVES * trial.size() > 2 * streams[winner].size();
    const int level =
        flat_art ? FLAT_ART_LEVEL : (photographic ? PHOTO_LEVEL : FINAL_COMPRESSION_LEVEL);
    Bytes best = deflate_raw(streams[winner], level);
    keep_smaller(best, std::move(trial));
    if (!flat_art) {
        return piece_of(streams[winner], std::move(best));
    }
    // On modest pieces of flat art zlib's level 9 is often a little smaller than libdeflate's.
    std::size_t kept = winner;
    if (streams[winner].size() <= CLASSIC_TRY_LIMIT) {
        try_classic_level9(streams, best, kept);
    }
    return piece_of(streams[kept], std::move(best));
}

// --- joining pieces -----------------------------------------------------------------------------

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
// flush would do.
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

// The image's rows cut into pieces. The cut depends on the image alone, so the file is the same on
// every machine however many cores share the work.
std::vector<RowRange> pieces_of(const Image& image, std::size_t row_bytes) {
    const std::size_t line = row_bytes + 1;
    const std::size_t total = line * static_cast<std::size_t>(image.height);
    const std::size_t count = std::clamp<std::size_t>(
        total / PIECE_BYTES, 1, std::min(MAX_PIECES, static_cast<std::size_t>(image.height)));
    std::vector<RowRange> pieces;
    for (std::size_t i = 0; i < count; ++i) {
        const auto first = static_cast<int>(i * static_cast<std::size_t>(image.height) / count);
        const auto last =
            static_cast<int>((i + 1) * static_cast<std::size_t>(image.height) / count);
        pieces.push_back({image, row_bytes, first, last});
    }
    return pieces;
}

// The zlib stream of the whole image: its pieces are filtered and compressed independently on the
// machine's cores, then joined into one deflate stream under one header and checksum.
Bytes compress_image(const Image& image) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * BYTES_PER_PIXEL;
    const std::vector<RowRange> pieces = pieces_of(image, row_bytes);
    std::vector<CompressedPiece> compressed(pieces.size());
    std::vector<std::size_t> order(pieces.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    detail::run_jobs(order, [&](std::size_t i) { compressed[i] = compress_rows(pieces[i]); });

    uLong adler = compressed.front().adler;
    for (std::size_t i = 1; i < compressed.size(); ++i) {
        adler =
            adler32_combine(adler, compressed[i].adler, static_cast<z_off_t>(compressed[i].length));
    }
    Bytes stream = {0x78, 0xda};  // deflate with a 32 KiB window, maximum compression
    const Bytes joined = join_raw_streams(compressed);
    stream.insert(stream.end(), joined.begin(), joined.end());
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return stream;
}

}  // namespace

std::string encode_png(const Image& image) {
    check_encodable(image);
    return assemble_png(image, compress_image(image));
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
