// The text rules: base names, size lists and background colours.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "brimvane/converter.hpp"
#include "brimvane/kit_settings.hpp"
#include "common/text.hpp"
#include "engine/output/names.hpp"
#include "engine/render/background.hpp"

namespace brimvane {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

using detail::base_name_for;
using detail::parse_background;
using detail::Rgba;

// Outside text shown on a terminal or in the window: controls and invalid bytes become escapes,
// everything else (non-ASCII letters, backslashes, blanks) stays as it is.
TEST(Printable, EscapesControlsAndInvalidBytesFromTable) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"logo.png", "logo.png"},
        {" spaced name ", " spaced name "},
        {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"},
        {R"(C:\new)", R"(C:\new)"},
        {"a\nb\rc\td", R"(a\nb\rc\td)"},
        {"\x1b]0;title\x07\x1b[2J.png", R"(\x1b]0;title\x07\x1b[2J.png)"},
        {std::string("nul\0here", 8), R"(nul\x00here)"},
        {"del\x7f", R"(del\x7f)"},
        {"csi\xC2\x9b"
         "31m",
         R"(csi\u009b31m)"},
        {"nel\xC2\x85", R"(nel\u0085)"},
        {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},
        {"bad\xff\xfe", R"(bad\xff\xfe)"},
        {"cut\xE2\x9C", R"(cut\xe2\x9c)"},
        {"overlong\xC0\xAF", R"(overlong\xc0\xaf)"},
        {"surrogate\xED\xA0\x80", R"(surrogate\xed\xa0\x80)"},
    };
    for (const auto& c : cases) {
        // On failure the escaped form labels the case, since the raw input can hold terminal
        // control sequences.
        EXPECT_EQ(printable(c.in), c.out) << c.out;
    }
}

// A run of characters that may not stay, together with the underscores around it, becomes one
// underscore: in "café au lait" the two bytes of é and the blank after it give a single one. Dots
// and hyphens inside the name stay as they are, even when repeated. Underscores, dots and hyphens
// at either end are stripped, and a name with nothing left falls back to "icon".
TEST(SanitizeName, CleansFromTable) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"  My Logo (final)!  ", "My_Logo_final"},
        {"a _ b", "a_b"},
        {"a--b", "a--b"},
        {"logo.dark", "logo.dark"},
        {"\xC3\xBC"
         "ber-icon",
         "ber-icon"},  // 'über-icon'
        {"caf\xC3\xA9 au lait", "caf_au_lait"},
        {"--..", "icon"},
        {"", "icon"},
        {"   ", "icon"},
        {"__a__b__", "a_b"},
        {"._-x-_.", "x"},
        {"a...b", "a...b"},
        {"a/b\\c:d", "a_b_c_d"},
        {"\tname\n", "name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_name(c.in), c.out) << "input '" << c.in << "'";
    }
}

// Fixed and sequence names start from the given name, source names from the file's name without
// its last suffix; all of them end up sanitized. For ".png" the leading dot starts no suffix, so
// the whole name is kept and only the dot is stripped, giving "png". Sequence numbers are padded
// to at least three digits, so 42 gives 042 while 1000 keeps all four.
TEST(BaseNameFor, AppliesEachNamingMode) {
    const struct {
        NamingMode naming;
        int index;
        std::string name;
        std::string source;
        std::string expected;
    } cases[] = {
        {NamingMode::fixed, 1, "My App", "x/photo.png", "My_App"},
        {NamingMode::fixed, 1, "", "photo.png", "icon"},
        {NamingMode::source, 1, "ignored", "dir/photo.final.png", "photo.final"},
        {NamingMode::source, 1, "ignored", "dir/(x).png", "x"},
        {NamingMode::source, 1, "ignored", "dir/.png", "png"},
        {NamingMode::sequence, 1, "My App", "a.png", "My_App_001"},
        {NamingMode::sequence, 42, "", "a.png", "icon_042"},
        {NamingMode::sequence, 999, "icon", "a.png", "icon_999"},
        {NamingMode::sequence, 1000, "icon", "a.png", "icon_1000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base_name_for(c.naming, c.name, c.source, c.index), c.expected)
            << to_text(c.naming) << " '" << c.name << "' " << c.source;
    }
}

// The result is sorted and free of duplicates whatever the order typed: "64,16,64" gives 16 and
// 64. Zero and negative entries are dropped without an error, even -99999999999, which does not
// fit an int. Leading zeros do not count towards the size limit, so 27 digits that amount to 12
// are accepted.
TEST(ParseSizes, ReadsSeparatorsSignsAndZeros) {
    const struct {
        std::string text;
        std::vector<int> sizes;
    } cases[] = {
        {"16, 32;48  64", {16, 32, 48, 64}},
        {"64,16,64", {16, 64}},
        {",16,", {16}},
        {"+32 016", {16, 32}},
        {"\t8\n;;,4 ", {4, 8}},
        {"0, -8, 5", {5}},
        {"-99999999999 7", {7}},
        {"2147483647", {INT_MAX}},
        {"000000000000000000000000012", {12}},
        // Unicode white space separates too: no-break, ideographic and em spaces.
        {"16\u00a032\u3000 48\u2003", {16, 32, 48}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_sizes(c.text), c.sizes) << "text '" << c.text << "'";
    }
}

// A list in which every entry was dropped gets the same message as an empty one. Otherwise the
// message quotes just the offending entry, not the whole text. 2147483648 is one more than
// INT_MAX, the largest size the previous test accepts.
TEST(ParseSizes, RefusesWithAMessageNamingTheProblem) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "Enter at least one positive icon size."},
        {" ", "Enter at least one positive icon size."},
        {"0, -8", "Enter at least one positive icon size."},
        {"16px", "Invalid size '16px': not a whole number."},
        {"16,1.5,32", "Invalid size '1.5': not a whole number."},
        {"abc", "Invalid size 'abc': not a whole number."},
        {"+", "Invalid size '+': not a whole number."},
        {"1_000", "Invalid size '1_000': not a whole number."},
        {"0x10", "Invalid size '0x10': not a whole number."},
        {"99999999999", "Size 99999999999 is too large."},
        {"16 2147483648", "Size 2147483648 is too large."},
    };
    for (const auto& c : cases) {
        EXPECT_THAT([&] { (void)parse_sizes(c.text); },
                    ThrowsMessage<InvalidValue>(StrEq(c.message)))
            << "text '" << c.text << "'";
    }
}

// Six digits mean an opaque colour, so alpha is 255; with eight, the last pair is the alpha, and
// 80 gives 128. Leading '#' signs are optional and may repeat. "#ffffff00" keeps its white
// channels although its alpha is 0, unlike "transparent", which is zero throughout.
TEST(RgbaBackground, ReadsTransparentAndHexColours) {
    const struct {
        std::string value;
        Rgba colour;
    } cases[] = {
        {"transparent", {0, 0, 0, 0}},     {"Transparent", {0, 0, 0, 0}},
        {"TRANSPARENT", {0, 0, 0, 0}},     {"#00ff00", {0, 255, 0, 255}},
        {"##00ff00", {0, 255, 0, 255}},    {"00ff00", {0, 255, 0, 255}},
        {"#00ff0080", {0, 255, 0, 128}},   {"#1A2b3C", {0x1a, 0x2b, 0x3c, 255}},
        {"#ffffff00", {255, 255, 255, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_background(c.value), c.colour) << "value '" << c.value << "'";
    }
}

// Length is judged before digits: once the leading '#' is gone, anything but six or eight
// characters gets the general message, as "red" does. Only then are the pairs checked, and the
// message quotes the bad one, such as '0g' in "#00ff0g80". "-1ff00" has the right length, but a
// sign is not accepted as part of a pair.
TEST(RgbaBackground, RefusesOtherForms) {
    const std::string shape = "Background must be 'transparent', #RRGGBB, or #RRGGBBAA.";
    const struct {
        std::string value;
        std::string message;
    } cases[] = {
        {"red", shape},
        {"", shape},
        {"#", shape},
        // The blank keeps the '#' in place: eight characters, the first pair not hexadecimal.
        {" #00ff00",
         "Invalid background ' #00ff00': ' #' is not a hexadecimal number from 00 to ff."},
        {"#00ff00 ", shape},
        {"#00ff0", shape},
        {"#00ff00f", shape},
        {"transparent ", shape},
        {"#zz0000",
         "Invalid background '#zz0000': 'zz' is not a hexadecimal number from 00 to ff."},
        {"#00ff0g80",
         "Invalid background '#00ff0g80': '0g' is not a hexadecimal number from 00 to ff."},
        {"-1ff00", "Invalid background '-1ff00': '-1' is not a hexadecimal number from 00 to ff."},
    };
    for (const auto& c : cases) {
        EXPECT_THAT([&] { (void)parse_background(c.value); },
                    ThrowsMessage<InvalidValue>(StrEq(c.message)))
            << "value '" << c.value << "'";
    }
    // Six visible characters, one of them not ASCII: counted as six, refused as a bad pair.
    EXPECT_THROW(parse_background("#\xC3\xA9"
                                  "00000"),
                 InvalidValue);
}

}  // namespace
}  // namespace brimvane
