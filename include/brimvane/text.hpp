#pragma once
// The one set of text rules for typed and stored text: Unicode white space and lower-casing over
// UTF-8. Bytes that are not valid UTF-8 are kept as they are and count as neither.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace brimvane
