// The --formats text: splitting, clean-up and the refusal of unknown items.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brimvane/errors.hpp"
#include "cli/cli.hpp"

namespace brimvane {
namespace {

using Formats = std::vector<std::string>;

// The parser only cuts the text and cleans each piece: it neither checks identifiers nor drops
// repeats or empty pieces, so "png,,bmp" gives three items. White space inside an item stays,
// while U+00A0 and U+2003 at its ends are trimmed.
TEST(CliFormats, SplitAtCommasOnlyTrimmedAndLowerCased) {
    const struct {
        const char* text;
        Formats expected;
    } cases[] = {
        {"png", {"png"}},
        {" PNG , Svg\t", {"png", "svg"}},
        {"svg,png", {"svg", "png"}},
        {"ICNS, Icns", {"icns", "icns"}},
        {"png,PNG", {"png", "png"}},
        {"png ico", {"png ico"}},
        {"png;ico", {"png;ico"}},
        {"png,,bmp", {"png", "", "bmp"}},
        {"png,", {"png", ""}},
        {"png\u00a0,\u2003Svg", {"png", "svg"}},
        {"\u00c9CO,\u00dfVG", {"\u00e9co", "\u00dfvg"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::parse_formats(c.text), c.expected) << c.text;
    }
}

// Repeats keep their places here, unlike in a preset's formats, where normalize_formats keeps only
// the first.
TEST(CliFormats, KnownItemsBecomeFormatsInOrder) {
    EXPECT_EQ(cli::check_formats({"png", "ico", "svg"}),
              (std::vector<Format>{Format::png, Format::ico, Format::svg}));
    EXPECT_EQ(cli::check_formats({"svg", "png", "png"}),
              (std::vector<Format>{Format::svg, Format::png, Format::png}));
    EXPECT_EQ(cli::check_formats({"icns", "png", "ico", "icns"}),
              (std::vector<Format>{Format::icns, Format::png, Format::ico, Format::icns}));
}

// An empty item sorts first and shows as nothing before the comma, so "png,,bmp" ends in ": ,
// bmp". "Zip" is already "zip" when it is compared, so it follows "abc" instead of preceding it.
TEST(CliFormats, UnknownItemsNamedOnceInCodePointOrder) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"jpg,bmp,jpg", "Unsupported format(s): bmp, jpg"},
        {"icns,icn,icns2,ic ns", "Unsupported format(s): ic ns, icn, icns2"},
        {"png ico", "Unsupported format(s): png ico"},
        {"png,,bmp", "Unsupported format(s): , bmp"},
        {"png,", "Unsupported format(s): "},
        {"  ,png", "Unsupported format(s): "},
        {"Zip,\xc3\xa9,abc", "Unsupported format(s): abc, zip, \xc3\xa9"},
    };
    for (const auto& c : cases) {
        // StrEq compares the whole message, so the blank that an empty item leaves after the colon
        // counts.
        EXPECT_THAT([&] { (void)cli::check_formats(cli::parse_formats(c.text)); },
                    testing::ThrowsMessage<InvalidValue>(testing::StrEq(c.message)))
            << c.text;
    }
}

}  // namespace
}  // namespace brimvane
