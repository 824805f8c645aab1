/*
 * Decodes, classifies and rewrites UTF-8 text one character at a time, and parses integers and
 * file names. The scanning functions rely on first_char and move on by the length it reports,
 * which is at least 1 even for a bad byte, so their loops end. Invalid bytes pass through trimming
 * and lower-casing unchanged, while printable turns them into escapes. The integer, suffix and
 * path helpers at the end do not use the decoder.
 */
#include "text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <system_error>

namespace brimvane {

namespace {

// Continuation bytes have the form 10xxxxxx, so the top two bits alone decide.
bool is_continuation(unsigned char byte) {
    return (byte & 0xc0U) == 0x80;
}

}  // namespace

// The caller must pass a valid code point: surrogates and values above 0x10ffff are encoded
// without a check. For U+00E9, 0xe9 >> 6 is 3 and 0xe9 & 0x3f is 0x29, which gives the bytes c3
// a9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

namespace {

// The C library's case tables for Unicode, whatever the process's own locale is.
locale_t unicode_locale() {
    // Created on first use and kept until the process ends. newlocale returns null where the C
    // library has no C.UTF-8, and to_lower then leaves letters outside ASCII as they are.
    static const locale_t UNICODE_LOCALE = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return UNICODE_LOCALE;
}

}  // namespace

Utf8Char first_char(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t c = 0;
    // The lowest code point that needs this many bytes; a smaller result is an overlong form. The
    // bytes c0 80 decode to 0, which is below 0x80, so they are refused.
    char32_t smallest = 0;
    if ((lead & 0xe0U) == 0xc0) {
        length = 2;
        c = lead & 0x1fU;
        smallest = 0x80;
    } else if ((lead & 0xf0U) == 0xe0) {
        length = 3;
        c = lead & 0x0fU;
        smallest = 0x800;
    } else if ((lead & 0xf8U) == 0xf0) {
        length = 4;
        c = lead & 0x07U;
        smallest = 0x10000;
    } else {
        // A stray continuation byte or a lead of 0xf8 and above. The default result has no code
        // point and length 1, so a scan skips this byte alone and tries again at the next.
        return {};
    }
    if (text.size() < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!is_continuation(byte)) {
            return {};
        }
        c = (c << 6) | (byte & 0x3fU);
    }
    // Overlong forms, surrogates and values beyond Unicode are not valid UTF-8.
    if (c < smallest || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) {
        return {};
    }
    return {c, length};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 ||
           c == 0x202f || c == 0x205f || c == 0x3000;
}

std::size_t leading_white_space(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const Utf8Char c = first_char(text);
    return c.code_point && is_white_space(*c.code_point) ? c.length : 0;
}

std::string_view trim(std::string_view text) {
    while (const std::size_t length = leading_white_space(text)) {
        text.remove_prefix(length);
    }
    // Scanning forwards finds where the last character starts, whatever its length.
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = first_char(text.substr(pos));
        pos += c.length;
        if (!c.code_point || !is_white_space(*c.code_point)) {
            // Only a character that is not white space moves the end, so inner blanks stay and a
            // trailing run is cut: for "a b " it stops at 3. An invalid byte counts as text here.
            end = pos;
        }
    }
    return text.substr(0, end);
}

std::string to_lower(std::string_view text) {
    std::string lower;
    lower.reserve(text.size());
    while (!text.empty()) {
        const Utf8Char c = first_char(text);
        if (!c.code_point) {
            lower.append(text.substr(0, c.length));
        } else if (*c.code_point < 0x80) {
            const char ascii = static_cast<char>(*c.code_point);
            lower.push_back(ascii >= 'A' && ascii <= 'Z' ? static_cast<char>(ascii - 'A' + 'a')
                                                         : ascii);
        } else {
            const locale_t locale = unicode_locale();
            const auto mapped =
                locale != nullptr
                    ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(*c.code_point), locale))
                    : *c.code_point;
            // The lower-case form may take a different number of bytes than the original, so it is
            // encoded anew instead of being patched in place.
            append_utf8(lower, mapped);
        }
        text.remove_prefix(c.length);
    }
    return lower;
}

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const Utf8Char c = first_char(text);
        if (!c.code_point) {
            // An invalid character has length 1, so each escape stands for exactly one byte.
            shown += fmt::format("\\x{:02x}", static_cast<unsigned char>(text.front()));
        } else if (*c.code_point == '\n') {
            shown += "\\n";
        } else if (*c.code_point == '\r') {
            shown += "\\r";
        } else if (*c.code_point == '\t') {
            shown += "\\t";
        } else if (*c.code_point < 0x20 || *c.code_point == 0x7f) {
            shown += fmt::format("\\x{:02x}", static_cast<unsigned>(*c.code_point));
        } else if (*c.code_point >= 0x80 && *c.code_point <= 0x9f) {
            shown += fmt::format("\\u{:04x}", static_cast<unsigned>(*c.code_point));
        } else {
            shown.append(text.substr(0, c.length));
        }
        text.remove_prefix(c.length);
    }
    return shown;
}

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
    // Tested before the range, because from_chars moves past all the digits even when they
    // overflow: "99999999999" is out of range, while "99999999999x" is not a number. Text without
    // a leading digit stops at its start and ends up here too.
    if (stop != end) {
        return {ReadStatus::not_a_number, 0};
    }
    // The negative side reaches one further: a magnitude of 2147483648 is accepted only with a
    // minus sign.
    const std::uint32_t limit = negative ? std::uint32_t{INT_MAX} + 1 : std::uint32_t{INT_MAX};
    if (error == std::errc::result_out_of_range || magnitude > limit) {
        return {ReadStatus::out_of_range, 0};
    }
    // Negating in 64 bits lets a magnitude of 2147483648 become INT_MIN without overflowing on the
    // way.
    return {ReadStatus::ok, static_cast<int>(negative ? -std::int64_t{magnitude} : magnitude)};
}

std::pair<std::string, std::string> split_suffix(std::string_view filename) {
    const std::size_t dot = filename.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == filename.size()) {
        return {std::string(filename), std::string()};
    }
    // The dot stays with the suffix, so the two parts joined give the name back: "a.tar.gz"
    // becomes "a.tar" and ".gz".
    return {std::string(filename.substr(0, dot)), std::string(filename.substr(dot))};
}

std::string last_component(const std::filesystem::path& path) {
    if (path.has_filename()) {
        return path.filename().string();
    }
    // A path that ends in a separator has an empty filename, and its parent is the same path
    // without that separator. For the root "/" the result is still empty.
    return path.parent_path().filename().string();
}

}  // namespace detail

}  // namespace brimvane
