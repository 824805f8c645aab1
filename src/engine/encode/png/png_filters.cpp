#include "png_filters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace brimvane::detail {
namespace {

// The predicted value of a byte from its neighbours to the left, above, and above-left (zero where
// the row or image has none). The filter is a template argument so that the per-byte loops below
// carry no branch on it; Paeth's distances are written without the estimate so that its choice
// compiles to vector selects.
template <Filter F>
int prediction(int left, int up, int up_left) {
    if constexpr (F == Filter::sub) {
        return left;
    } else if constexpr (F == Filter::up) {
        return up;
    } else if constexpr (F == Filter::average) {
        return (left + up) >> 1;
    } else if constexpr (F == Filter::paeth) {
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

// The scanline stream with filter type 0 on every row.
Bytes unfiltered_scanlines(const RowRange& rows) {
    Bytes stream;
    stream.reserve(rows.stream_bytes());
    for (int y = rows.first; y < rows.last; ++y) {
        stream.push_back(static_cast<std::uint8_t>(Filter::none));
        stream.insert(stream.end(), rows.row(y), rows.row(y) + rows.row_bytes);
    }
    return stream;
}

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

}  // namespace

void filter_row(Filter filter, const std::uint8_t* row, const std::uint8_t* prev,
                std::size_t length, std::uint8_t* out) {
    switch (filter) {
        case Filter::sub:
            return filter_row<Filter::sub>(row, prev, length, out);
        case Filter::up:
            return filter_row<Filter::up>(row, prev, length, out);
        case Filter::average:
            return filter_row<Filter::average>(row, prev, length, out);
        case Filter::paeth:
            return filter_row<Filter::paeth>(row, prev, length, out);
        case Filter::none:
            break;
    }
    filter_row<Filter::none>(row, prev, length, out);
}

// Every filter's output is made once per row and scored by all the row scores.
std::vector<Bytes> candidate_streams(const RowRange& rows) {
    const std::size_t line = rows.row_bytes + 1;
    std::vector<Bytes> streams(ROW_SCORES.size(), Bytes(rows.stream_bytes()));
    std::array<bool, ROW_SCORES.size()> all_none{};
    all_none.fill(true);
    const Bytes zero_row(rows.row_bytes, 0);
    // filtered[f] is the current row through FILTERS[f], behind its filter type byte.
    std::array<Bytes, FILTERS.size()> filtered;
    for (std::size_t f = 0; f < FILTERS.size(); ++f) {
        filtered[f].resize(line);
        filtered[f][0] = static_cast<std::uint8_t>(FILTERS[f]);
    }
    for (int y = rows.first; y < rows.last; ++y) {
        const std::uint8_t* row = rows.row(y);
        const std::uint8_t* prev = y == 0 ? zero_row.data() : row - rows.row_bytes;
        for (std::size_t f = 0; f < FILTERS.size(); ++f) {
            filter_row(FILTERS[f], row, prev, rows.row_bytes, filtered[f].data() + 1);
        }
        const std::size_t at = static_cast<std::size_t>(y - rows.first) * line;
        for (std::size_t s = 0; s < ROW_SCORES.size(); ++s) {
            std::size_t best = 0;
            double best_score = std::numeric_limits<double>::infinity();
            for (std::size_t f = 0; f < FILTERS.size(); ++f) {
                const double value = row_score(ROW_SCORES[s], filtered[f].data(), line);
                if (value < best_score) {
                    best_score = value;
                    best = f;
                }
            }
            std::copy(filtered[best].begin(), filtered[best].end(), streams[s].begin() + at);
            all_none[s] = all_none[s] && FILTERS[best] == Filter::none;
        }
    }
    if (std::none_of(all_none.begin(), all_none.end(), [](bool none) { return none; })) {
        streams.push_back(unfiltered_scanlines(rows));
    }
    return streams;
}

}  // namespace brimvane::detail
