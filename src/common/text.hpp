#pragma once
// The one set of text rules for typed and stored text: Unicode white space and lower-casing over
// UTF-8. Bytes that are not valid UTF-8 are kept as they are and count as neither.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brimvane {

// One decoded UTF-8 character: its code point (nothing when the bytes are not valid UTF-8) and
// how many bytes it takes (at least one, so that a scan always moves on).
struct Utf8Char {
    std::optional<char32_t> code_point;
    std::size_t length = 1;
};

// The character that starts `text`, which must not be empty.
Utf8Char first_char(std::string_view text);

// Appends the UTF-8 form of the code point `c`.
void append_utf8(std::string& out, char32_t c);

// White space as Unicode defines it: the ASCII blanks and line breaks, the no-break spaces, the
// typographic spaces and the line and paragraph separators.
bool is_white_space(char32_t c);

// Length in bytes of the white-space character that starts `text`, or 0.
std::size_t leading_white_space(std::string_view text);

// `text` without white space at either end.
std::string_view trim(std::string_view text);

// `text` with every letter in lower case (simple Unicode case mapping).
std::string to_lower(std::string_view text);

// `text` made safe to show on a terminal or in a window as part of one line: control characters
// (C0, DEL and C1) and bytes that are not UTF-8 become visible escapes (`\n`, `\x1b`, `\xff`,
// `\u009b`), so that outside text can neither move the cursor nor forge a line. Every other
// character, a backslash included, is kept as it is.
std::string printable(std::string_view text);

namespace detail {

// What the integer reader made of one piece of text.
enum class ReadStatus { ok, not_a_number, out_of_range };

struct IntReading {
    ReadStatus status = ReadStatus::not_a_number;
    int value = 0;
};

// The one integer reader for typed values: an optional '+' or '-', then one or more digits of
// `base` (10 or 16, either letter case), nothing else. Leading zeros are fine; a value outside
// `int` is out_of_range, never wrapped.
IntReading read_int(std::string_view text, int base);

// A file name split at its last dot into stem and suffix ("icon_32x32" + ".png"). A name whose only
// dot is its first character, or whose last character is a dot, has no suffix.
std::pair<std::string, std::string> split_suffix(std::string_view filename);

// The last component of a path; a trailing separator does not hide it ("a/b.png/" gives "b.png").
std::string last_component(const std::filesystem::path& path);

}  // namespace detail

}  // namespace brimvane
