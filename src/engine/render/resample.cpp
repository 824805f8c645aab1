// Lanczos3 resampling in two separable passes over premultiplied float pixels.
//
// Each pass's weights are computed once per output column or row. Rows are handled one at a
// time: a horizontal-first run keeps only the filtered rows the current output row needs (a ring
// of `taps` rows); a vertical-first run needs no more than two row buffers. Inner loops work on
// whole pixels of four floats so that the compiler turns each step into one vector operation.

#include "resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <vector>

#include "brimvane/errors.hpp"

namespace brimvane::detail {

namespace {

constexpr int CHANNELS = 4;

double lanczos3(double x) {
    constexpr double LOBES = 3.0;
    if (x == 0.0) {
        return 1.0;
    }
    if (std::abs(x) >= LOBES) {
        return 0.0;
    }
    const double px = std::numbers::pi * x;
    return LOBES * std::sin(px) * std::sin(px / LOBES) / (px * px);
}

// How one pass samples its input: output sample o is centred on input position
// o * step + offset, and input sample i weighs lanczos3((i - centre) / widening).
struct Sampling {
    double step = 1.0;
    double offset = 0.0;
    double widening = 1.0;
};

// Lanczos3 over pixel centres ((o + 0.5) / scale - 0.5) both ways, so that an enlarged picture
// stays where it was (a mirror-symmetric source stays symmetric). Reducing widens the kernel by
// the reduction factor so that every source pixel contributes.
Sampling sampling_for(int in_size, int out_size) {
    const double scale = static_cast<double>(out_size) / in_size;
    Sampling sampling;
    sampling.step = 1.0 / scale;
    sampling.offset = 0.5 / scale - 0.5;
    sampling.widening = std::max(1.0, 1.0 / scale);
    return sampling;
}

// The weights of one pass: output sample `o` is the sum over k < taps of
// weights[o * taps + k] times input sample first[o] + k.
struct Contributions {
    int taps = 0;
    std::vector<int> first;
    std::vector<float> weights;
};

// Weights for resampling `in_size` samples to `out_size`, computed once per output sample.
// Samples beyond the edges repeat the edge sample, so their weights fold onto it and every window
// lies inside the input. Each window's weights sum to 1. Equal sizes copy.
Contributions contributions(int in_size, int out_size) {
    Contributions result;
    result.first.resize(static_cast<std::size_t>(out_size));
    if (in_size == out_size) {
        result.taps = 1;
        result.weights.assign(static_cast<std::size_t>(out_size), 1.0F);
        for (int o = 0; o < out_size; ++o) {
            result.first[static_cast<std::size_t>(o)] = o;
        }
        return result;
    }
    const Sampling sampling = sampling_for(in_size, out_size);
    constexpr double LANCZOS_SUPPORT = 3.0;
    const double support = LANCZOS_SUPPORT * sampling.widening;
    const auto span =
        std::min<std::int64_t>(in_size, 2 * static_cast<std::int64_t>(std::ceil(support)) + 1);
    result.taps = static_cast<int>(span);
    result.weights.resize(static_cast<std::size_t>(out_size) * static_cast<std::size_t>(span));
    std::vector<double> window(static_cast<std::size_t>(span));
    for (int o = 0; o < out_size; ++o) {
        const double centre = o * sampling.step + sampling.offset;
        const auto lo = static_cast<std::int64_t>(std::ceil(centre - support));
        const auto hi = static_cast<std::int64_t>(std::floor(centre + support));
        const std::int64_t first = std::clamp<std::int64_t>(lo, 0, in_size - span);
        std::fill(window.begin(), window.end(), 0.0);
        double sum = 0.0;
        for (std::int64_t i = lo; i <= hi; ++i) {
            const double weight = lanczos3((static_cast<double>(i) - centre) / sampling.widening);
            const std::int64_t at = std::clamp<std::int64_t>(i, 0, in_size - 1) - first;
            window[static_cast<std::size_t>(at)] += weight;
            sum += weight;
        }
        result.first[static_cast<std::size_t>(o)] = static_cast<int>(first);
        float* weights = &result.weights[static_cast<std::size_t>(o) * result.taps];
        for (std::size_t k = 0; k < window.size(); ++k) {
            weights[k] = static_cast<float>(window[k] / sum);
        }
    }
    return result;
}

std::size_t floats_for(int pixels) {
    return static_cast<std::size_t>(pixels) * CHANNELS;
}

const std::uint8_t* row_of(const PixelView& view, int y) {
    return view.data + static_cast<std::ptrdiff_t>(y) * view.stride;
}

// Whether `view` stores less than its whole picture.
bool is_sparse(const PlacedView& view) {
    return view.left != 0 || view.top != 0 || view.pixels.width != view.width ||
           view.pixels.height != view.height;
}

bool is_opaque(const PixelView& view) {
    // ANDs whole pixels as words, in blocks that vectorise: the alpha byte of the result is 255
    // only if every alpha is.
    constexpr int BLOCK = 16;
    std::uint32_t words[BLOCK];
    for (int y = 0; y < view.height; ++y) {
        const std::uint8_t* row = row_of(view, y);
        std::uint32_t all = 0xFFFFFFFFU;
        int x = 0;
        for (; x + BLOCK <= view.width; x += BLOCK) {
            std::memcpy(words, row + x * CHANNELS, sizeof words);
            for (const std::uint32_t word : words) {
                all &= word;
            }
        }
        for (; x < view.width; ++x) {
            std::memcpy(words, row + x * CHANNELS, sizeof words[0]);
            all &= words[0];
        }
        std::uint8_t bytes[CHANNELS];
        std::memcpy(bytes, &all, sizeof bytes);
        const std::uint8_t alpha = bytes[3];
        if (alpha != 255) {
            return false;
        }
    }
    return true;
}

// Bytes to floats, in fixed-length blocks that the compiler turns into vector code.
void widen(const std::uint8_t* in, float* out, std::size_t count) {
    constexpr std::size_t BLOCK = 16;
    std::size_t i = 0;
    std::uint8_t bytes[BLOCK];
    float floats[BLOCK];
    for (; i + BLOCK <= count; i += BLOCK) {
        // Through local blocks, which cannot overlap: the compiler would not vectorise a loop
        // whose input and output it cannot tell apart.
        std::memcpy(bytes, in + i, sizeof bytes);
        for (std::size_t k = 0; k < BLOCK; ++k) {
            floats[k] = static_cast<float>(bytes[k]);
        }
        std::memcpy(out + i, floats, sizeof floats);
    }
    for (; i < count; ++i) {
        out[i] = static_cast<float>(in[i]);
    }
}

// One row of 8-bit pixels as floats, colours multiplied by alpha / 255 unless `opaque`.
void to_premultiplied(const std::uint8_t* in, float* out, int width, bool opaque) {
    widen(in, out, floats_for(width));
    if (opaque) {
        return;
    }
    for (int x = 0; x < width; ++x) {
        // All four channels scaled as one vector, then alpha put back: a per-channel table of
        // factors would be built in memory and stall the vector load that reads it.
        const float alpha = static_cast<float>(in[3]);
        const float factor = alpha * (1.0F / 255.0F);
        for (int c = 0; c < CHANNELS; ++c) {
            out[c] *= factor;
        }
        out[3] = alpha;
        in += CHANNELS;
        out += CHANNELS;
    }
}

// One output pixel of a horizontal pass: the sum of `taps` float pixels from `source` on, weighed
// by `weights`.
void filter_window(const float* source, const float* weights, int taps, float* out) {
    // Two running sums, even and odd taps, so that each addition need not wait for the previous
    // one to finish.
    float even[CHANNELS] = {};
    float odd[CHANNELS] = {};
    int k = 0;
    for (; k + 1 < taps; k += 2) {
        for (int c = 0; c < CHANNELS; ++c) {
            even[c] += weights[k] * source[k * CHANNELS + c];
            odd[c] += weights[k + 1] * source[(k + 1) * CHANNELS + c];
        }
    }
    if (k < taps) {
        for (int c = 0; c < CHANNELS; ++c) {
            even[c] += weights[k] * source[k * CHANNELS + c];
        }
    }
    for (int c = 0; c < CHANNELS; ++c) {
        even[c] += odd[c];
    }
    std::memcpy(out, even, sizeof even);
}

// The part of one pass's weights that falls on a stored run of input samples: output sample o sums
// count[o] stored samples from first[o] (counted from the run's start) with the weights from
// weights[at[o]] on. The weights of samples outside the run are left out, not shared among the
// rest: those samples are transparent, not missing, so they add exactly nothing.
struct ClippedContributions {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> at;
    const float* weights = nullptr;
};

ClippedContributions clip(const Contributions& all, int start, int length) {
    ClippedContributions result;
    const std::size_t outputs = all.first.size();
    result.first.assign(outputs, 0);
    result.count.assign(outputs, 0);
    result.at.assign(outputs, 0);
    result.weights = all.weights.data();
    for (std::size_t o = 0; o < outputs; ++o) {
        const int lo = std::max(all.first[o], start);
        const int hi = std::min(all.first[o] + all.taps, start + length);
        if (lo < hi) {
            result.first[o] = lo - start;
            result.count[o] = hi - lo;
            result.at[o] = o * static_cast<std::size_t>(all.taps) +
                           static_cast<std::size_t>(lo - all.first[o]);
        }
    }
    return result;
}

// One horizontal pass over the stored part of a row of float pixels. Leaving out the zero terms of
// the transparent rest changes no sum: the even and odd running sums get the same other terms in
// the same order, at worst swapped, and adding them is exact either way round.
void filter_clipped_row(const float* in, float* out, const ClippedContributions& columns) {
    for (std::size_t o = 0; o < columns.first.size(); ++o) {
        filter_window(in + static_cast<std::ptrdiff_t>(columns.first[o]) * CHANNELS,
                      columns.weights + columns.at[o], columns.count[o], out);
        out += CHANNELS;
    }
}

// sum += weight * row, over `width` float pixels.
void add_row(float* sum, const float* row, float weight, int width) {
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < CHANNELS; ++c) {
            sum[x * CHANNELS + c] += weight * row[x * CHANNELS + c];
        }
    }
}

// Floats to bytes, rounded to nearest and clamped to 0..255. Values stay within a few times 255,
// so the conversion to int cannot overflow, and truncating after adding a half rounds to nearest
// for every value not clamped to 0 anyway. Fixed-length blocks in two simple steps are what the
// compiler turns into vector code; the remainder goes one by one.
void to_bytes(const float* in, std::uint8_t* out, std::size_t count) {
    constexpr std::size_t BLOCK = 16;
    std::int32_t rounded[BLOCK];
    std::size_t i = 0;
    for (; i + BLOCK <= count; i += BLOCK) {
        for (std::size_t k = 0; k < BLOCK; ++k) {
            rounded[k] = static_cast<std::int32_t>(in[i + k] + 0.5F);
        }
        for (std::size_t k = 0; k < BLOCK; ++k) {
            out[i + k] = static_cast<std::uint8_t>(std::clamp(rounded[k], 0, 255));
        }
    }
    for (; i < count; ++i) {
        out[i] =
            static_cast<std::uint8_t>(std::clamp(static_cast<std::int32_t>(in[i] + 0.5F), 0, 255));
    }
}

// What becomes of the premultiplied result on its way to 8-bit straight pixels: optionally laid
// over a background colour (premultiplied), then divided by alpha unless the source was opaque.
// `composited` is set when the result is laid over a canvas, even a fully transparent one.
struct Finish {
    bool opaque = false;
    bool composited = false;
    bool over_background = false;
    float background[CHANNELS] = {};
};

// Turns a row of premultiplied float pixels (overwritten on the way) into 8-bit straight pixels.
void finish_row(float* row, std::uint8_t* out, int width, const Finish& finish) {
    if (!finish.opaque || finish.over_background) {
        // Local copies: the compiler cannot tell that `finish` and `row` do not overlap.
        float background[CHANNELS];
        std::copy(std::begin(finish.background), std::end(finish.background), background);
        const bool over_background = finish.over_background;
        float* pixel = row;
        for (int x = 0; x < width; ++x) {
            // Ringing can push alpha outside 0..255 and a colour outside 0..alpha. A colour is
            // held to what the pixel can show, but divided by the alpha as computed, so that an
            // overshoot keeps the pixel's hue and brightness instead of brightening it. Worked
            // on a local copy and stored once, all four channels as one vector (alpha put back
            // after): reading back a value just stored in pieces would stall.
            float value[CHANNELS];
            std::memcpy(value, pixel, sizeof value);
            const float alpha = std::max(value[3], 0.0F);
            const float coverage = std::min(alpha, 255.0F) * (1.0F / 255.0F);
            const float uncovered = over_background ? 1.0F - coverage : 0.0F;
            for (int c = 0; c < CHANNELS; ++c) {
                value[c] = std::min(std::max(value[c], 0.0F), alpha) + background[c] * uncovered;
            }
            // A pixel whose alpha rounds to 0 keeps no colour.
            const float total = alpha + background[3] * uncovered;
            const float visible = total >= 0.5F ? 1.0F : 0.0F;
            const float unmultiply = visible * 255.0F / std::max(total, 0.5F);
            for (float& channel : value) {
                channel *= unmultiply;
            }
            value[3] = total;
            std::memcpy(pixel, value, sizeof value);
            pixel += CHANNELS;
        }
    }
    to_bytes(row, out, floats_for(width));
}

// Where the result goes: `height` rows of `width` pixels, `stride` bytes apart.
struct Target {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    std::uint8_t* row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};

// A stopped run is noticed within this many output rows of a large rendering.
constexpr int STOP_CHECK_ROWS = 32;

// Filters each stored source row horizontally once, when the first output row that needs it comes
// up, into a ring of the last `rows.taps` filtered rows; each output row then sums the stored rows
// of its window. Only stored rows and columns are read: the transparent rest of a sparse source
// would add only zeros, so the result is its whole picture's to the bit.
void horizontal_first(const PlacedView& source, const Target& target, const Contributions& columns,
                      const Contributions& rows, const Finish& finish, bool opaque,
                      const std::stop_token& stop) {
    const ClippedContributions stored_columns = clip(columns, source.left, source.pixels.width);
    const ClippedContributions stored_rows = clip(rows, source.top, source.pixels.height);
    const std::size_t row_floats = floats_for(target.width);
    std::vector<float> line(floats_for(source.pixels.width));
    std::vector<float> ring(row_floats * static_cast<std::size_t>(rows.taps));
    std::vector<float> sum(row_floats);
    const auto slot = [&](int y) {
        return &ring[row_floats * static_cast<std::size_t>(y % rows.taps)];
    };
    int next = 0;
    for (int y = 0; y < target.height; ++y) {
        if (y % STOP_CHECK_ROWS == 0) {
            throw_if_stopped(stop);
        }
        const auto o = static_cast<std::size_t>(y);
        const int first = stored_rows.first[o];
        const int count = stored_rows.count[o];
        for (next = std::max(next, first); next < first + count; ++next) {
            to_premultiplied(row_of(source.pixels, next), line.data(), source.pixels.width, opaque);
            filter_clipped_row(line.data(), slot(next), stored_columns);
        }
        const float* weights = stored_rows.weights + stored_rows.at[o];
        std::fill(sum.begin(), sum.end(), 0.0F);
        for (int k = 0; k < count; ++k) {
            add_row(sum.data(), slot(first + k), weights[k], target.width);
        }
        finish_row(sum.data(), target.row(y), target.width, finish);
    }
}

// Sums each output row's window of stored source rows (converting each on the way), then filters
// that one row horizontally over its stored columns.
void vertical_first(const PlacedView& source, const Target& target, const Contributions& columns,
                    const Contributions& rows, const Finish& finish, bool opaque,
                    const std::stop_token& stop) {
    const ClippedContributions stored_columns = clip(columns, source.left, source.pixels.width);
    const ClippedContributions stored_rows = clip(rows, source.top, source.pixels.height);
    std::vector<float> source_line(floats_for(source.pixels.width));
    std::vector<float> sum(floats_for(source.pixels.width));
    std::vector<float> line(floats_for(target.width));
    for (int y = 0; y < target.height; ++y) {
        if (y % STOP_CHECK_ROWS == 0) {
            throw_if_stopped(stop);
        }
        const auto o = static_cast<std::size_t>(y);
        const int first = stored_rows.first[o];
        const float* weights = stored_rows.weights + stored_rows.at[o];
        std::fill(sum.begin(), sum.end(), 0.0F);
        for (int k = 0; k < stored_rows.count[o]; ++k) {
            to_premultiplied(row_of(source.pixels, first + k), source_line.data(),
                             source.pixels.width, opaque);
            add_row(sum.data(), source_line.data(), weights[k], source.pixels.width);
        }
        filter_clipped_row(sum.data(), line.data(), stored_columns);
        finish_row(line.data(), target.row(y), target.width, finish);
    }
}

// Clears the colour of the pixels of a row whose alpha is 0, as laying them over a canvas does.
void clear_hidden_colour(std::uint8_t* row, int width) {
    for (int x = 0; x < width; ++x) {
        std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x) * CHANNELS;
        if (pixel[3] == 0) {
            std::fill(pixel, pixel + 3, std::uint8_t{0});
        }
    }
}

// Equal sizes need no filtering: rows are copied, or laid over the background. A copy laid over a
// transparent canvas keeps no colour under fully transparent pixels, like every resampled size.
// Each row of a sparse source is first made whole, transparent around its stored part.
void same_size(const PlacedView& source, const Target& target, const Finish& finish, bool opaque) {
    const bool sparse = is_sparse(source);
    std::vector<std::uint8_t> whole_row(sparse ? floats_for(target.width) : 0);
    const auto source_row = [&](int y) -> const std::uint8_t* {
        if (!sparse) {
            return row_of(source.pixels, y);
        }
        std::fill(whole_row.begin(), whole_row.end(), std::uint8_t{0});
        const int stored = y - source.top;
        if (stored >= 0 && stored < source.pixels.height) {
            std::memcpy(whole_row.data() + floats_for(source.left), row_of(source.pixels, stored),
                        floats_for(source.pixels.width));
        }
        return whole_row.data();
    };
    if (!finish.over_background) {
        const std::size_t row_bytes = floats_for(target.width);
        for (int y = 0; y < target.height; ++y) {
            std::memcpy(target.row(y), source_row(y), row_bytes);
            if (finish.composited && !opaque) {
                clear_hidden_colour(target.row(y), target.width);
            }
        }
        return;
    }
    std::vector<float> line(floats_for(target.width));
    for (int y = 0; y < target.height; ++y) {
        to_premultiplied(source_row(y), line.data(), target.width, opaque);
        finish_row(line.data(), target.row(y), target.width, finish);
    }
}

void resample_to(const PlacedView& source, const Target& target, const Rgba* background,
                 const std::stop_token& stop) {
    const PixelView& stored = source.pixels;
    if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0 ||
        stored.width < 0 || stored.height < 0 ||
        (stored.data == nullptr && stored.width > 0 && stored.height > 0)) {
        throw InvalidValue("The image to render is empty or malformed.");
    }
    const bool sparse = is_sparse(source);
    // The transparent rest of a sparse source makes it not opaque.
    const bool opaque = !sparse && is_opaque(stored);
    Finish finish;
    finish.opaque = opaque;
    finish.composited = background != nullptr;
    if (background != nullptr && (*background)[3] != 0 && !opaque) {
        finish.over_background = true;
        const float alpha = (*background)[3];
        for (int c = 0; c < 3; ++c) {
            finish.background[c] = (*background)[static_cast<std::size_t>(c)] * alpha / 255.0F;
        }
        finish.background[3] = alpha;
    }
    if (source.width == target.width && source.height == target.height) {
        same_size(source, target, finish, opaque);
        return;
    }
    const Contributions columns = contributions(source.width, target.width);
    const Contributions rows = contributions(source.height, target.height);
    // Multiply-adds of each order; a sum straight from 8-bit rows costs about twice a float one,
    // since it converts every pixel it reads. A sparse source takes the order its whole picture
    // would, which decides how the sums are rounded.
    const double in_w = source.width;
    const double in_h = source.height;
    const double out_w = target.width;
    const double out_h = target.height;
    const double across_first = in_h * (in_w + out_w * columns.taps) + out_h * out_w * rows.taps;
    const double down_first = 2.0 * out_h * in_w * rows.taps + out_h * out_w * columns.taps;
    if (across_first <= down_first) {
        horizontal_first(source, target, columns, rows, finish, opaque, stop);
    } else {
        vertical_first(source, target, columns, rows, finish, opaque, stop);
    }
}

}  // namespace

PixelView view_of(const Image& image) {
    return view_of(image, 0, 0, image.width, image.height);
}

PixelView view_of(const Image& image, int left, int top, int width, int height) {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(image.width) * CHANNELS;
    return {image.pixels.data() + top * stride + static_cast<std::ptrdiff_t>(left) * CHANNELS,
            width, height, stride};
}

PlacedView whole(const PixelView& view) {
    return {view, 0, 0, view.width, view.height};
}

PlacedView part_of(const PlacedView& view, int left, int top, int width, int height) {
    const int stored_left = std::clamp(view.left - left, 0, width);
    const int stored_top = std::clamp(view.top - top, 0, height);
    const int stored_right = std::clamp(view.left + view.pixels.width - left, stored_left, width);
    const int stored_bottom = std::clamp(view.top + view.pixels.height - top, stored_top, height);
    PlacedView part{view.pixels, stored_left, stored_top, width, height};
    part.pixels.width = stored_right - stored_left;
    part.pixels.height = stored_bottom - stored_top;
    if (part.pixels.width == 0 || part.pixels.height == 0) {
        part.pixels = {nullptr, 0, 0, 0};
    } else {
        part.pixels.data =
            view.pixels.data +
            static_cast<std::ptrdiff_t>(stored_top + top - view.top) * view.pixels.stride +
            static_cast<std::ptrdiff_t>(stored_left + left - view.left) * CHANNELS;
    }
    return part;
}

Image resample(const PixelView& source, int width, int height, const std::stop_token& stop) {
    return resample(whole(source), width, height, stop);
}

Image resample(const PlacedView& source, int width, int height, const std::stop_token& stop) {
    Image out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                      CHANNELS);
    const Target target{out.pixels.data(), width, height,
                        static_cast<std::ptrdiff_t>(width) * CHANNELS};
    resample_to(source, target, nullptr, stop);
    return out;
}

void resample_onto(const PixelView& source, int width, int height, Image& canvas, int left, int top,
                   const Rgba& background, const std::stop_token& stop) {
    resample_onto(whole(source), width, height, canvas, left, top, background, stop);
}

void resample_onto(const PlacedView& source, int width, int height, Image& canvas, int left,
                   int top, const Rgba& background, const std::stop_token& stop) {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(canvas.width) * CHANNELS;
    const Target target{
        canvas.pixels.data() + top * stride + static_cast<std::ptrdiff_t>(left) * CHANNELS, width,
        height, stride};
    resample_to(source, target, &background, stop);
}

}  // namespace brimvane::detail
