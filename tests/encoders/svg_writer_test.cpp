/*
 * Pins the exact text produced by the SVG document builder and the two helpers it relies on for
 * its data URI and title. The document tests pass a few arbitrary bytes as the PNG, which shows
 * that they are embedded without being parsed. The helper tests run tables of input and expected
 * output, including empty strings and bytes outside ASCII.
 */
#include "engine/encode/svg_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brimvane {
namespace {

TEST(SvgDocument, IsExactlyFiveLinesWithTheDataUriTwice) {
    // Six bytes make two whole base64 groups, so the expected URI ends in iVBORw0K without
    // padding.
    const std::string png("\x89PNG\r\n", 6);
    EXPECT_EQ(
        svg_document(png, 32, "icon_32x32"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"32\" height=\"32\" viewBox=\"0 0 32 32\" role=\"img\" "
        "aria-labelledby=\"title\">\n"
        "  <title id=\"title\">icon_32x32</title>\n"
        "  <image width=\"32\" height=\"32\" href=\"data:image/png;base64,iVBORw0K\" "
        "xlink:href=\"data:image/png;base64,iVBORw0K\"/>\n"
        "</svg>\n");
}

TEST(SvgDocument, EscapesTheTitleOnly) {
    const std::string document = svg_document("x", 16, "R&D_16x16");
    EXPECT_NE(document.find("\n  <title id=\"title\">R&amp;D_16x16</title>\n"), std::string::npos)
        << document;
    // The single byte x (0x78) leaves two base64 digits, e and A, and two padding signs.
    EXPECT_NE(document.find("base64,eA==\""), std::string::npos) << document;
}

TEST(Base64, MatchesTheStandardVectors) {
    // The explicit length on the zero byte matters: built from the bare literal, the string would
    // be empty.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0", 1), "AA=="},
        {"\xfb\xff\xbf", "+/+/"},  // the last two letters of the alphabet
        {"\xff\xff\xff\xff", "/////w=="},
    };
    for (const auto& [input, expected] : vectors) {
        EXPECT_EQ(base64_encode(input), expected) << '"' << input << '"';
    }
}

TEST(EscapeMarkup, ReplacesAmpersandFirstThenTheOtherFour) {
    // Were the ampersand replaced last, "<" would first become "&lt;" and then "&amp;lt;".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"R&D", "R&amp;D"},
        {"<\"'>", "&lt;&quot;&#x27;&gt;"},
        {"&lt;", "&amp;lt;"},  // an existing reference is escaped, not kept
        {"icon_64x64_2", "icon_64x64_2"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 passes through unchanged
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(escape_markup(input), expected) << input;
    }
}

}  // namespace
}  // namespace brimvane
