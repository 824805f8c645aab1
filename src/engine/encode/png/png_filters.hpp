#pragma once
// PNG row filters and the candidate scanline streams the encoder chooses from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "brimvane/image.hpp"
#include "common/byte_order.hpp"

namespace brimvane::detail {

inline constexpr std::size_t BYTES_PER_PIXEL = 4;

// The filter types, by the number a scanline's first byte gives them.
enum class Filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };
inline constexpr std::array<Filter, 5> FILTERS = {Filter::none, Filter::sub, Filter::up,
                                                  Filter::average, Filter::paeth};

// Filters one row of raw bytes (`prev` is the raw row above, zeros for the first row) into `out`.
void filter_row(Filter filter, const std::uint8_t* row, const std::uint8_t* prev,
                std::size_t length, std::uint8_t* out);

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

inline constexpr std::array<RowScore, 3> ROW_SCORES = {RowScore::sum_of_magnitudes,
                                                       RowScore::byte_pairs, RowScore::entropy};

// The candidate scanline streams of a piece: one per row score (the classic one first), each row
// filtered by the filter its score likes best, and the unfiltered stream last unless a score
// already chose no filter for every row.
std::vector<Bytes> candidate_streams(const RowRange& rows);

// The scanline stream with each row's filter chosen by real compressed cost: the filter whose
// output, after the COST_CONTEXT_ROWS rows chosen just before it, deflates smallest at libdeflate's
// fastest level. Unlike the scores it sees the repeats between rows that deflate will find; it
// costs about twice as much as all the scores together.
inline constexpr int COST_CONTEXT_ROWS = 2;
Bytes scanlines_by_compressed_cost(const RowRange& rows);

}  // namespace brimvane::detail
