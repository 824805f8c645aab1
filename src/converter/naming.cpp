// Text rules of the engine: base names, size lists, background colours, and the integer reader
// behind the last two.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "brimvane/converter.hpp"
#include "brimvane/kit_settings.hpp"
#include "common/text.hpp"
#include "internal.hpp"

namespace brimvane {

namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Length in bytes of the size-list separator that starts `text` (a comma, a semicolon or any
// white space), or 0.
std::size_t size_separator(std::string_view text) {
    // `text` must not be empty, as front() reads its first byte; parse_sizes calls this only while
    // bytes remain.
    if (text.front() == ',' || text.front() == ';') {
        return 1;
    }
    return leading_white_space(text);
}

// Number of UTF-8 code points: the length a user sees.
std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // UTF-8 continuation bytes look like 10xxxxxx, so counting the other bytes counts each
        // character once: "é" is C3 A9, and only C3 counts.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

namespace detail {

IntReading read_int(std::string_view text, int base) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return {ReadStatus::not_a_number, 0};
    }
    // Read into an unsigned value, where from_chars takes no sign: "+-5" and "--5" stay refused.
    std::uint32_t magnitude = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
    // Checked before the range, since from_chars runs through all the digits even on overflow:
    // "99999999999x" is not_a_number, while "99999999999" is out_of_range.
    if (stop != end) {
        return {ReadStatus::not_a_number, 0};
    }
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const std::uint32_t limit = negative ? std::uint32_t{INT_MAX} + 1 : std::uint32_t{INT_MAX};
    if (error == std::errc::result_out_of_range || magnitude > limit) {
        return {ReadStatus::out_of_range, 0};
    }
    // Negated in 64 bits, because the magnitude 2147483648 has no positive `int` to negate.
    return {ReadStatus::ok, static_cast<int>(negative ? -std::int64_t{magnitude} : magnitude)};
}

std::pair<std::string, std::string> split_suffix(std::string_view filename) {
    const std::size_t dot = filename.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == filename.size()) {
        return {std::string(filename), std::string()};
    }
    // The suffix keeps its dot, so the two parts joined give the name back, and output_path can
    // put a number between them: "icon.png" becomes "icon_2.png".
    return {std::string(filename.substr(0, dot)), std::string(filename.substr(dot))};
}

std::string last_component(const std::filesystem::path& path) {
    if (path.has_filename()) {
        return path.filename().string();
    }
    // For "/" this is empty too; base_name_for then ends up with "icon" through sanitize_name.
    return path.parent_path().filename().string();
}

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
    // Alpha starts opaque: six digits fill only the first three entries, so "#FF8000" gives {255,
    // 128, 0, 255}, while eight digits overwrite the fourth as well.
    Rgba colour = {0, 0, 0, 255};
    for (std::size_t i = 0; i < length / 2; ++i) {
        // A non-ASCII character makes the byte length differ from the visible one: the pairs
        // then cannot all be hexadecimal, and substr only clamps.
        const std::string_view pair = hex.substr(2 * i, 2);
        const IntReading reading =
            hex.size() == length ? read_int(pair, 16) : IntReading{ReadStatus::not_a_number, 0};
        // When the lengths differ the message quotes all of `hex`, since a two-byte pair could cut
        // a multi-byte character in half.
        if (reading.status != ReadStatus::ok || reading.value < 0 || reading.value > 255) {
            throw InvalidValue(fmt::format(
                "Invalid background '{}': '{}' is not a hexadecimal number from 00 to ff.", value,
                hex.size() == length ? pair : hex));
        }
        colour[i] = static_cast<std::uint8_t>(reading.value);
    }
    return colour;
}

}  // namespace detail

// The result is never empty, holds no path separator and starts and ends with a letter or digit,
// so it can be used directly as a file name stem.
std::string sanitize_name(std::string_view value) {
    value = trim(value);
    // Every run of characters outside [A-Za-z0-9._-] becomes one '_', and runs of '_' collapse;
    // a non-ASCII letter is a run of bytes outside the set.
    std::string cleaned;
    cleaned.reserve(value.size());
    for (const char c : value) {
        const bool kept = is_ascii_alnum(c) || c == '.' || c == '-';
        // An underscore in the input takes the same path as a replaced character, so one test
        // collapses both: "my _icon" gives "my_icon".
        const char out = kept ? c : '_';
        if (out == '_' && !cleaned.empty() && cleaned.back() == '_') {
            continue;
        }
        cleaned.push_back(out);
    }
    const auto is_edge = [](char c) { return c == '.' || c == '_' || c == '-'; };
    const auto first = std::find_if_not(cleaned.begin(), cleaned.end(), is_edge);
    // base() turns the reverse position into one past the last character to keep. If there is
    // none, as for "" or "...", `first` is the end and `last` the beginning, which the next test
    // catches.
    const auto last = std::find_if_not(cleaned.rbegin(), cleaned.rend(), is_edge).base();
    if (first >= last) {
        return "icon";
    }
    return std::string(first, last);
}

std::string base_name_for(NamingMode naming, std::string_view name,
                          const std::filesystem::path& path, int index) {
    switch (naming) {
        case NamingMode::source:
            // The suffix goes before cleaning, while its dot still marks it: "My photo.v2.JPG"
            // gives "My_photo.v2".
            return sanitize_name(detail::split_suffix(detail::last_component(path)).first);
        case NamingMode::sequence:
            // Three digits are a minimum width: 7 gives "_007" and 1000 gives "_1000".
            return fmt::format("{}_{:03d}", sanitize_name(name), index);
        case NamingMode::fixed:
            break;
    }
    return sanitize_name(name);
}

// One unreadable or too large part fails the whole list, while zero and negative sizes are dropped
// silently.
std::vector<int> parse_sizes(std::string_view text) {
    using detail::ReadStatus;
    std::vector<int> sizes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::size_t separator = size_separator(text.substr(pos))) {
            pos += separator;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && size_separator(text.substr(end)) == 0) {
            ++end;
        }
        const std::string_view part = text.substr(pos, end - pos);
        // Moved on before the checks, so that the `continue` for a dropped size does not read the
        // same part again.
        pos = end;
        const detail::IntReading reading = detail::read_int(part, 10);
        if (reading.status == ReadStatus::not_a_number) {
            throw InvalidValue(fmt::format("Invalid size '{}': not a whole number.", part));
        }
        if (reading.status == ReadStatus::out_of_range) {
            if (part.front() == '-') {
                continue;  // negative sizes are dropped, however large
            }
            throw InvalidValue(fmt::format("Size {} is too large.", part));
        }
        if (reading.value > 0) {
            sizes.push_back(reading.value);
        }
    }
    // unique removes only neighbouring repeats, so the sort must come first: "32, 16;32" gives 16,
    // 32.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    // Reached for empty text, for separators alone and when every size was dropped, as in "0 -5".
    if (sizes.empty()) {
        throw InvalidValue("Enter at least one positive icon size.");
    }
    return sizes;
}

}  // namespace brimvane
