/*
 * Turns background text into a colour and fills square canvases with one. Bad text is refused
 * during parsing, by throwing InvalidValue, so the fill takes its colour as given. The public
 * check runs the same parser, which keeps its verdict and message the same as parsing for a
 * rendering.
 */
#include "background.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "brimvane/errors.hpp"
#include "brimvane/kit_preview.hpp"
#include "common/text.hpp"

namespace brimvane {

namespace {

// Number of UTF-8 code points: the length a user sees.
std::size_t code_points(std::string_view text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes of "é"
    // count once.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

namespace detail {

Rgba parse_background(std::string_view value) {
    if (to_lower(value) == "transparent") {
        return {0, 0, 0, 0};
    }
    std::string_view hex = value;
    while (!hex.empty() && hex.front() == '#') {
        hex.remove_prefix(1);
    }
    const std::size_t length = code_points(hex);
    if (length != 6 && length != 8) {
        throw InvalidValue("Background must be 'transparent', #RRGGBB, or #RRGGBBAA.");
    }
    // Alpha starts opaque because six digits fill only the first three channels: "#ff8000" becomes
    // 255, 128, 0, 255.
    Rgba colour = {0, 0, 0, 255};
    for (std::size_t i = 0; i < length / 2; ++i) {
        // A non-ASCII character makes the byte length differ from the visible one: the pairs
        // then cannot all be hexadecimal, and substr only clamps.
        const std::string_view pair = hex.substr(2 * i, 2);
        const IntReading reading =
            hex.size() == length ? read_int(pair, 16) : IntReading{ReadStatus::not_a_number, 0};
        if (reading.status != ReadStatus::ok || reading.value < 0 || reading.value > 255) {
            throw InvalidValue(fmt::format(
                "Invalid background '{}': '{}' is not a hexadecimal number from 00 to ff.", value,
                hex.size() == length ? pair : hex));
        }
        colour[i] = static_cast<std::uint8_t>(reading.value);
    }
    return colour;
}

Image filled_square(int size, const Rgba& colour) {
    Image canvas;
    canvas.width = size;
    canvas.height = size;
    // Widening before multiplying avoids overflow: with a 32-bit int, size * size alone would
    // overflow from 46341 up. The size must not be negative, as the cast would wrap it.
    canvas.pixels.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
        std::memcpy(&canvas.pixels[i], colour.data(), 4);
    }
    return canvas;
}

}  // namespace detail

void check_background(std::string_view background) {
    // The colour is dropped; only a throw matters here.
    detail::parse_background(background);
}

}  // namespace brimvane
