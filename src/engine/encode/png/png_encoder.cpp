#include "png_encoder.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "brimvane/errors.hpp"
#include "common/byte_order.hpp"
#include "common/parallel.hpp"
#include "png_deflate.hpp"
#include "png_filters.hpp"
#include "png_join.hpp"

namespace brimvane {
namespace {

using detail::append_u32_be;
using detail::BEST_COMPRESSION_LEVEL;
using detail::Bytes;
using detail::BYTES_PER_PIXEL;
using detail::candidate_streams;
using detail::classic_deflate_raw;
using detail::CompressedPiece;
using detail::deflate_raw;
using detail::piece_of;
using detail::PNG_MAX_CHUNK_LENGTH;
using detail::PNG_SIGNATURE;
using detail::ROW_SCORES;
using detail::RowRange;
using detail::scanlines_by_compressed_cost;

// The level for drawn art too large for every try: near-optimal parsing like the best level, with a
// shallower search that costs about two thirds of its time. On smooth gradients, soft shadows and
// enlargements the best level saves three to five percent more, worth its time on renderings up
// to BEST_LEVEL_MAX_SIDE pixels wide, where it costs tens of milliseconds a piece. These, where
// most of a kit's bytes are, are also compressed whole and their drawn art gets one more candidate
// stream, filtered row by row by compressed cost.
constexpr int FINAL_COMPRESSION_LEVEL = 11;
constexpr int BEST_LEVEL_MAX_SIDE = 512;
// Wider images are cut into up to MAX_PIECES pieces of at least PIECE_BYTES of scanlines each,
// compressed in parallel. Each cut costs the next piece the matches it could have found before it,
// a few hundred bytes to a percent; in return the cores share even a single image's work. Within a
// kit the sizes already keep the cores busy, so smaller renderings are not cut.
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
// long match chains cost more than all the rest). Renderings up to BEST_LEVEL_MAX_SIDE wide, whole,
// get FINAL_COMPRESSION_LEVEL and zlib's level 9: the best level would cost twice as much again.
constexpr std::size_t FLAT_ART_RATIO = 32;
constexpr int FLAT_ART_LEVEL = 9;
constexpr std::size_t CLASSIC_TRY_LIMIT = 512 * 1024;
constexpr std::size_t FLAT_ONE_PIECE_MAX_BYTES = 32 * 1024;
// Pieces that the quick trial shrinks less than 3.5 times (given in halves) are photographic:
// their filtered values scatter widely, and level 11's deeper search saves them about a quarter of
// a percent over level 10 for a sixth more time. Drawn art keeps the final level.
constexpr std::size_t PHOTO_RATIO_HALVES = 7;
constexpr int PHOTO_LEVEL = 10;
// Appends one chunk; the CRC covers the type and the data.
void append_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_u32_be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t crc_start = out.size();
    out.append(type);
    out.append(data);
    append_u32_be(out, libdeflate_crc32(0, out.data() + crc_start, out.size() - crc_start));
}

// --- choosing and compressing the streams of a piece ---------------------------------------------

// A compressed piece, whether the quick trial found it flat art, and then the scanlines it holds
// (only flat art may be compressed again; other scanlines are not kept).
struct KeptPiece {
    CompressedPiece compressed;
    Bytes scanlines;
    bool flat_art = false;
};

KeptPiece kept_piece(Bytes scanlines, Bytes deflated, bool flat_art = false) {
    CompressedPiece compressed = piece_of(scanlines, std::move(deflated));
    return {std::move(compressed), flat_art ? std::move(scanlines) : Bytes{}, flat_art};
}

void keep_smaller(Bytes& best, std::optional<Bytes> candidate) {
    if (candidate && candidate->size() < best.size()) {
        best = std::move(*candidate);
    }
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
    sizes.reserve(streams.size());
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
KeptPiece smallest_of_everything(std::vector<Bytes>& streams) {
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
    return kept_piece(std::move(streams[kept]), std::move(best));
}

// `count` bands of rows spread evenly over a piece, each 1/`divisor` of its height: a sample on
// which a trial costs a fraction of what it costs on the whole piece.
std::vector<RowRange> sample_bands(const RowRange& rows, int count, int divisor) {
    const int height = rows.last - rows.first;
    const int band = std::max(1, height / divisor);
    std::vector<RowRange> bands;
    for (int i = 0; i < count; ++i) {
        const int first = rows.first + (2 * i + 1) * height / (2 * count) - band / 2;
        bands.push_back({rows.image, rows.row_bytes, first, std::min(rows.last, first + band)});
    }
    return bands;
}

// The deflated size of the sample bands of `stream`, a scanline stream of `rows`, each band on its
// own.
std::size_t sampled_size(const Bytes& stream, const RowRange& rows,
                         const std::vector<RowRange>& bands, detail::DeflatedSize& deflated) {
    const std::size_t line = rows.row_bytes + 1;
    std::size_t total = 0;
    for (const RowRange& band : bands) {
        total +=
            deflated.of(stream.data() + static_cast<std::size_t>(band.first - rows.first) * line,
                        band.stream_bytes());
    }
    return total;
}

// Whether choosing each row's filter by compressed cost is worth its time on `rows`: on four bands
// spread over the piece (an eighth of it) the quick trial must find it at least
// COST_CHOICE_GAIN_PERCENT smaller than the scored stream that won. It wins on soft shadows and
// gradients; on most icons it saves too little for costing twice the scores.
constexpr int COST_CHOICE_BANDS = 4;
constexpr int COST_CHOICE_BAND_DIVISOR = 32;
constexpr std::size_t COST_CHOICE_GAIN_PERCENT = 1;
bool cost_choice_pays(const RowRange& rows, const Bytes& winner) {
    const std::vector<RowRange> bands =
        sample_bands(rows, COST_CHOICE_BANDS, COST_CHOICE_BAND_DIVISOR);
    detail::DeflatedSize deflated(TRIAL_COMPRESSION_LEVEL);
    std::size_t by_cost = 0;
    for (const RowRange& band : bands) {
        const Bytes stream = scanlines_by_compressed_cost(band);
        by_cost += deflated.of(stream.data(), stream.size());
    }
    const std::size_t scored = sampled_size(winner, rows, bands, deflated);
    return by_cost * 100 < scored * (100 - COST_CHOICE_GAIN_PERCENT);
}

// The quick trial ranks filtered streams among themselves well, but not the unfiltered stream
// against them: deep parsing finds the long repeats of unfiltered rows that the fastest level
// misses, and the other way round on dithered art (a gradient logo's 1024 rendering: a quarter of
// it 58,198 B unfiltered and 45,004 filtered at level 1, 18,469 and 20,769 at 11). Unless the
// trial finds one RANK_SKIP_RATIO_TENTHS / 10 times the other's size or more, where no level turns
// the order round (photographs unfiltered), the two are compared at `level`, the final level or
// RANK_LEVEL where that is deeper, which orders them as levels 11 and 12 do at a fraction of their
// time: on two bands of rows (a sixteenth of the piece each; an eighth on flat art, whose level
// is cheap), or in full on pieces up to WHOLE_RANK_LIMIT bytes, where bands are too short to tell
// and a try costs little.
constexpr int RANK_LEVEL = 10;
constexpr int RANK_BANDS = 2;
constexpr int BAND_DIVISOR = 16;
constexpr int WIDE_BAND_DIVISOR = 8;
constexpr std::size_t WHOLE_RANK_LIMIT = std::size_t{320} * 1024;
constexpr std::size_t RANK_SKIP_RATIO_TENTHS = 15;
// On small pieces of drawn art the comparison costs two deep compressions, more than all else the
// piece gets: it is made only where the trial finds the two sides within a fifth of each other
// (wider, it never changed a byte of the corpus and cost 256-pixel icon sets a tenth more time).
constexpr std::size_t SMALL_DRAWN_SKIP_RATIO_TENTHS = 12;
// The stream that won, and when both were compressed in full, the winner's deflate stream at
// `level` (0: none).
struct RankedSides {
    std::size_t winner = 0;
    Bytes deflated;
    int level = 0;
};

RankedSides rank_sides(const std::vector<Bytes>& streams, const RowRange& rows,
                       std::size_t filtered, std::size_t unfiltered,
                       const std::vector<std::size_t>& trial_sizes, int level) {
    const std::size_t small = std::min(trial_sizes[filtered], trial_sizes[unfiltered]);
    const std::size_t large = std::max(trial_sizes[filtered], trial_sizes[unfiltered]);
    const bool small_piece = rows.stream_bytes() <= WHOLE_RANK_LIMIT;
    const std::size_t skip_ratio = small_piece && level != FLAT_ART_LEVEL
                                       ? SMALL_DRAWN_SKIP_RATIO_TENTHS
                                       : RANK_SKIP_RATIO_TENTHS;
    if (large * 10 >= skip_ratio * small) {
        return {trial_sizes[unfiltered] < trial_sizes[filtered] ? unfiltered : filtered, {}, 0};
    }
    const int rank_level = std::min(level, RANK_LEVEL);
    if (small_piece) {
        Bytes without_filters = deflate_raw(streams[unfiltered], rank_level);
        Bytes with_filters = deflate_raw(streams[filtered], rank_level);
        return without_filters.size() < with_filters.size()
                   ? RankedSides{unfiltered, std::move(without_filters), rank_level}
                   : RankedSides{filtered, std::move(with_filters), rank_level};
    }
    const std::vector<RowRange> bands =
        sample_bands(rows, RANK_BANDS, level == FLAT_ART_LEVEL ? WIDE_BAND_DIVISOR : BAND_DIVISOR);
    detail::DeflatedSize deflated(rank_level);
    const bool unfiltered_wins = sampled_size(streams[unfiltered], rows, bands, deflated) <
                                 sampled_size(streams[filtered], rows, bands, deflated);
    return {unfiltered_wins ? unfiltered : filtered, {}, 0};
}

// One piece of the image as a raw deflate stream, as small as the encoder's effort allows.
KeptPiece compress_rows(const RowRange& rows) {
    std::vector<Bytes> streams = candidate_streams(rows);
    if (rows.stream_bytes() < SMALL_STREAM_LIMIT) {
        return smallest_of_everything(streams);
    }
    // A quick trial ranks the streams: the filtered ones among themselves, and all of them for
    // the kind of picture the piece holds.
    const bool has_unfiltered = streams.size() > ROW_SCORES.size();  // see candidate_streams
    const std::size_t filtered_count = has_unfiltered ? streams.size() - 1 : streams.size();
    std::vector<std::size_t> trial_sizes;
    std::size_t trial_index = 0;  // the stream `trial` holds
    std::size_t filtered = 0;
    Bytes trial;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        Bytes candidate = deflate_raw(streams[i], TRIAL_COMPRESSION_LEVEL);
        trial_sizes.push_back(candidate.size());
        filtered = i < filtered_count && candidate.size() < trial_sizes[filtered] ? i : filtered;
        if (trial.empty() || candidate.size() < trial.size()) {
            trial = std::move(candidate);
            trial_index = i;
        }
    }
    const std::size_t trial_bytes = streams[trial_index].size();
    const bool flat_art = trial_bytes >= FLAT_ART_RATIO * trial.size();
    const bool photographic = PHOTO_RATIO_HALVES * trial.size() > 2 * trial_bytes;
    const bool best_level = rows.image.width <= BEST_LEVEL_MAX_SIDE;
    if (best_level && !flat_art && !photographic && cost_choice_pays(rows, streams[filtered])) {
        // Drawn art at the best level, where the bytes of a kit are: one more filtered candidate,
        // each row filtered by its real compressed cost, ranked by the same quick trial.
        Bytes by_cost = scanlines_by_compressed_cost(rows);
        Bytes candidate = deflate_raw(by_cost, TRIAL_COMPRESSION_LEVEL);
        if (candidate.size() < trial_sizes[filtered]) {
            trial_sizes.push_back(candidate.size());
            streams.push_back(std::move(by_cost));
            filtered = streams.size() - 1;
            if (candidate.size() < trial.size()) {
                trial = std::move(candidate);
                trial_index = filtered;
            }
        }
    }
    const int drawn_level = best_level ? BEST_COMPRESSION_LEVEL : FINAL_COMPRESSION_LEVEL;
    const int rank_level = flat_art ? FLAT_ART_LEVEL : (photographic ? PHOTO_LEVEL : drawn_level);
    RankedSides ranked{filtered, {}, 0};
    if (has_unfiltered) {
        ranked = rank_sides(streams, rows, filtered, filtered_count, trial_sizes, rank_level);
    }
    const std::size_t winner = ranked.winner;
    if (trial_index != winner) {
        trial = deflate_raw(streams[winner], TRIAL_COMPRESSION_LEVEL);
    }
    const int flat_level = best_level ? FINAL_COMPRESSION_LEVEL : FLAT_ART_LEVEL;
    const int level = flat_art ? flat_level : (photographic ? PHOTO_LEVEL : drawn_level);
    Bytes best =
        ranked.level == level ? std::move(ranked.deflated) : deflate_raw(streams[winner], level);
    keep_smaller(best, std::move(trial));
    if (!flat_art) {
        return kept_piece(std::move(streams[winner]), std::move(best));
    }
    // On modest pieces of flat art zlib's level 9 is often a little smaller than libdeflate's; on
    // renderings of icon sizes, whole in one piece, against the best level only the winner is
    // tried.
    std::size_t kept = winner;
    if (best_level) {
        keep_smaller(best, classic_deflate_raw(streams[winner], Z_DEFAULT_STRATEGY));
    } else if (streams[winner].size() <= CLASSIC_TRY_LIMIT) {
        try_classic_level9(streams, best, kept);
    }
    return kept_piece(std::move(streams[kept]), std::move(best), true);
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
    for (std::size_t pos = 0; pos < stream.size(); pos += PNG_MAX_CHUNK_LENGTH) {
        append_chunk(out, "IDAT", stream.substr(pos, PNG_MAX_CHUNK_LENGTH));
    }
    append_chunk(out, "IEND", {});
    return out;
}

// The image's rows cut into pieces. The cut depends on the image alone, so the file is the same on
// every machine however many cores share the work.
std::vector<RowRange> pieces_of(const Image& image, std::size_t row_bytes) {
    const std::size_t line = row_bytes + 1;
    const std::size_t total = line * static_cast<std::size_t>(image.height);
    const std::size_t count =
        png_in_one_piece(image.width)
            ? 1
            : std::clamp<std::size_t>(total / PIECE_BYTES, 1,
                                      std::min(MAX_PIECES, static_cast<std::size_t>(image.height)));
    std::vector<RowRange> pieces;
    for (std::size_t i = 0; i < count; ++i) {
        const auto first = static_cast<int>(i * static_cast<std::size_t>(image.height) / count);
        const auto last =
            static_cast<int>((i + 1) * static_cast<std::size_t>(image.height) / count);
        pieces.push_back({image, row_bytes, first, last});
    }
    return pieces;
}

std::size_t deflated_bytes(const std::vector<KeptPiece>& pieces) {
    std::size_t total = 0;
    for (const KeptPiece& piece : pieces) {
        total += piece.compressed.deflated.size();
    }
    return total;
}

// Flat artwork compresses so well that each cut between pieces, which costs a block header and
// the matches across it (a hundred bytes or so), is a noticeable share of its few bytes, and so
// fast that compressing its scanlines again in one piece costs milliseconds. Returns the one piece
// when it is smaller. Pieces that come to more than FLAT_ONE_PIECE_MAX_BYTES are not tried: there
// the cuts cost well under a percent, and the second compression more time than it saves bytes.
std::optional<CompressedPiece> flat_art_in_one_piece(const std::vector<KeptPiece>& pieces) {
    const auto flat = [](const KeptPiece& piece) { return piece.flat_art; };
    if (pieces.size() < 2 || !std::all_of(pieces.begin(), pieces.end(), flat) ||
        deflated_bytes(pieces) > FLAT_ONE_PIECE_MAX_BYTES) {
        return std::nullopt;
    }
    Bytes scanlines;
    for (const KeptPiece& piece : pieces) {
        scanlines.insert(scanlines.end(), piece.scanlines.begin(), piece.scanlines.end());
    }
    Bytes best = deflate_raw(scanlines, FLAT_ART_LEVEL);
    keep_smaller(best, classic_deflate_raw(scanlines, Z_DEFAULT_STRATEGY));
    if (best.size() >= deflated_bytes(pieces)) {
        return std::nullopt;
    }
    return piece_of(scanlines, std::move(best));
}

// The zlib stream of the whole image: its pieces are filtered and compressed independently on the
// machine's cores, then joined into one deflate stream under one header and checksum.
Bytes compress_image(const Image& image, const std::stop_token& stop) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * BYTES_PER_PIXEL;
    const std::vector<RowRange> pieces = pieces_of(image, row_bytes);
    std::vector<KeptPiece> kept(pieces.size());
    std::vector<std::size_t> order(pieces.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    detail::run_jobs(
        order, [&](std::size_t i) { kept[i] = compress_rows(pieces[i]); }, stop);

    std::vector<CompressedPiece> compressed;
    if (std::optional<CompressedPiece> whole = flat_art_in_one_piece(kept)) {
        compressed.push_back(std::move(*whole));
    } else {
        for (KeptPiece& piece : kept) {
            compressed.push_back(std::move(piece.compressed));
        }
    }
    return detail::zlib_stream_of(compressed);
}

}  // namespace

bool png_in_one_piece(int width) {
    return width <= BEST_LEVEL_MAX_SIDE;
}

std::string encode_png(const Image& image, const std::stop_token& stop) {
    check_encodable(image);
    return assemble_png(image, compress_image(image, stop));
}

}  // namespace brimvane
