/*
 * Feeds whole texts to read_preset_file and compares what comes back: an empty optional for text
 * that is refused, else a PresetFile with the built document and the top-level names in file
 * order. Most tests run a table of cases in a loop, with SCOPED_TRACE naming the case that failed.
 * The expected documents show both what is built and what is checked but left out. The last test
 * uses nesting deep enough to exhaust the stack of a recursive reader. The tests share no state
 * and can run in any order.
 */
#include "presets/preset_file_reader.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brimvane::detail {
namespace {

using nlohmann::json;
using Names = std::vector<std::string>;

// How many containers deep `value` goes (a scalar is 0).
int depth_of(const json& value) {
    // Calls itself once per level, so it suits built values, which the reader keeps shallow, and
    // not a document as deep as the texts of the last test.
    int deepest = 0;
    if (value.is_structured()) {
        for (const json& inner : value) {
            deepest = std::max(deepest, depth_of(inner));
        }
        // An empty container counts as a level as well: [] gives 0 + 1 = 1 and [[1]] gives 2.
        return deepest + 1;
    }
    return 0;
}

// Builds only what the store reads: each member's scalar, and of a preset its lists' scalar
// items and its description; what stands anywhere else is checked and left out.
TEST(PresetFileReader, BuildsOnlyWhatTheStoreReads) {
    struct Case {
        const char* label;
        std::string text;
        json document;
        // Checked apart from the document, because a json object keeps its members sorted by name
        // and cannot show the order of the file.
        Names member_order;
    };
    // In the braced json values, a list made up of pairs that start with a string becomes an
    // object and other lists become arrays, so {8} stands for [8]. Empty containers are spelled
    // json::object() and json::array() to leave no doubt which one is meant.
    const std::vector<Case> cases = {
        {"every built position, as a strict parser reads it",
         R"({"A": {"sizes": [1, "2", true, null, -3.5], "formats": ["png", 5],
                    "description": {"k": [1, {"z": null}], "t": "\u00e9\n"}},
              "B": false, "C": "text", "D": null, "E": 7})",
         json::parse(R"({"A": {"sizes": [1, "2", true, null, -3.5], "formats": ["png", 5],
                    "description": {"k": [1, {"z": null}], "t": "\u00e9\n"}},
              "B": false, "C": "text", "D": null, "E": 7})"),
         {"A", "B", "C", "D", "E"}},
        {"other members of a preset, containers in lists and lists of members are left out",
         R"({"A": {"extra": {"x": [1]}, "sizes": [[16], 8, {"s": 4}], "formats": {"f": "png"}},
              "L": [1, {"a": 2}]})",
         {{"A", {{"sizes", {8}}, {"formats", json::object()}}}, {"L", json::array()}},
         {"A", "L"}},
        {"a repeated name keeps its first place and its last value",
         R"({"B": {"sizes": [1]}, "A": {}, "B": {"sizes": [2]}})",
         {{"B", {{"sizes", {2}}}}, {"A", json::object()}},
         {"B", "A"}},
        {"a byte order mark and any blanks",
         "\xef\xbb\xbf \t\r\n{ \"A\" :\n{\"sizes\":[ 3 ]} } \n",
         {{"A", {{"sizes", {3}}}}},
         {"A"}},
        {"a top-level array is read as one, without its items",
         R"([{"A": {}}, 1])",
         json::array(),
         {}},
        {"a top-level scalar", R"("presets")", "presets", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<PresetFile> file = read_preset_file(c.text);
        // Ends the test here on a refused text, since the next lines look inside the optional.
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->document, c.document);
        EXPECT_EQ(file->member_order, c.member_order);
    }
}

// Numbers as wide as they fit: 64-bit whole numbers, else doubles; one beyond a double keeps
// its text, so that no rule takes it for a number.
TEST(PresetFileReader, KeepsNumbersBeyondADoubleAsTheirText) {
    // The largest double is about 1.8e308 and has 309 digits, so 401 nines are far out of range.
    const std::string digits(401, '9');
    // The raw string stops after its tenth number so that the long digits can be appended as the
    // eleventh, at index 10.
    const std::string text = R"({"A": {"sizes": [-9223372036854775808, 18446744073709551615,
        18446744073709551616, 0, -0, 1E1, 2.5e-3, 1e999, -1e999, 1e-999, )" +
                             digits + "]}}";
    const std::optional<PresetFile> file = read_preset_file(text);
    ASSERT_TRUE(file.has_value());
    const json& sizes = file->document["A"]["sizes"];
    ASSERT_EQ(sizes.size(), 11U);
    // is_number_integer() holds for unsigned values too, so the second half is what shows that the
    // number is stored as signed.
    EXPECT_TRUE(sizes[0].is_number_integer() && !sizes[0].is_number_unsigned());
    EXPECT_EQ(sizes[0].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE(sizes[1].is_number_unsigned());
    EXPECT_EQ(sizes[1].get<std::uint64_t>(), UINT64_MAX);
    // This is 2^64, one more than the largest unsigned 64-bit number; as a power of two it is
    // exact as a double.
    EXPECT_TRUE(sizes[2].is_number_float());
    EXPECT_DOUBLE_EQ(sizes[2].get<double>(), 18446744073709551616.0);
    EXPECT_EQ(sizes[3], 0);
    // Numbers in json compare by value, so this holds whether -0 is kept as an integer or as a
    // double.
    EXPECT_EQ(sizes[4], 0);
    EXPECT_EQ(sizes[5], 10.0);
    EXPECT_EQ(sizes[6], 0.0025);
    EXPECT_EQ(sizes[7], "1e999");
    EXPECT_EQ(sizes[8], "-1e999");
    // Converted to a double this would underflow to zero, so too small a number keeps its text
    // just as too large a one does.
    EXPECT_EQ(sizes[9], "1e-999");
    EXPECT_EQ(sizes[10], digits);
}

TEST(PresetFileReader, ReadsEscapesAndReplacesLoneSurrogates) {
    const std::string replaced = "\xef\xbf\xbd";  // U+FFFD
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
        {R"(\u0041\u00e9\u20AC)", "A\u00e9\u20ac"},
        {R"(\ud83d\ude00)", "\U0001F600"},
        {R"(a\ud800b)", "a" + replaced + "b"},
        {R"(\udc00\ud800)", replaced + replaced},
        {R"(\ud800\u0041)", replaced + "A"},
        {R"(\ud800\ud83d\ude00)", replaced + "\U0001F600"},
        {"raw \xc3\xa9 and \xf0\x9f\x98\x80", "raw \u00e9 and \U0001F600"},
    };
    for (const auto& [escaped, expected] : cases) {
        SCOPED_TRACE(escaped);
        const std::optional<PresetFile> file =
            read_preset_file(R"({"A": {"description": ")" + escaped + R"("}})");
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->document["A"]["description"], expected);
    }
}

// Text that is not JSON, or not UTF-8, gives nothing, also where the value would not be built.
TEST(PresetFileReader, RefusesWhatIsNotJson) {
    // Errors inside "extra" catch a reader that skips a value without checking it. Among the byte
    // cases, \xc0\xaf is an overlong form of '/', \xed\xa0\x80 is a surrogate encoded as UTF-8,
    // and \xc3\x28 is a lead byte without its continuation.
    const std::vector<std::string> texts = {
        "",
        " ",
        "{",
        "{} x",
        "{}{}",
        R"({"A": 1,})",
        R"({"A" 1})",
        R"({A: 1})",
        R"({"A": {"extra": [1, 2,]}})",
        R"({"A": {"extra": [1 2]}})",
        R"({"A": {"extra": {"x"}}})",
        R"({"A": {"extra": [}}})",
        R"({"A": 016})",
        R"({"A": 1.})",
        R"({"A": .5})",
        R"({"A": -})",
        R"({"A": 1e})",
        R"({"A": +1})",
        R"({"A": tru})",
        R"({"A": nul})",
        R"({"A": "\x"})",
        R"({"A": "\u12"})",
        R"({"A": "\ud800\u12"})",
        "{\"A\": \"\x01\"}",
        "{\"A\": \"\xff\"}",
        "{\"A\xc0\xaf\": 1}",
        "{\"A\xed\xa0\x80\": 1}",
        "{\"A\": {\"extra\": \"\xc3\x28\"}}",
        R"({"A": "unclosed})",
        R"({"A": )" + std::string(100000, '['),
    };
    for (const std::string& text : texts) {
        // Cut short so that a failure does not print the hundred thousand brackets of the last
        // text.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_FALSE(read_preset_file(text).has_value());
    }
}

// Nesting of any depth is checked without recursion, and a description is built no deeper than
// the limit, so that turning it into text stays shallow.
TEST(PresetFileReader, DeepNestingIsCheckedAndBuiltOnlyToTheLimit) {
    const std::size_t levels = 1000000;
    std::string deep_objects;
    for (std::size_t i = 0; i < levels; ++i) {
        deep_objects += R"({"a":)";
    }
    deep_objects += "1" + std::string(levels, '}');
    const std::string deep_arrays = std::string(levels, '[') + std::string(levels, ']');
    // Puts the deep values in three places: in a member that is left out, directly under a
    // top-level name, and in a description, which is the one that gets built.
    const std::optional<PresetFile> file =
        read_preset_file(R"({"A": {"extra": )" + deep_objects + R"(, "sizes": [8]}, "B": )" +
                         deep_arrays + R"(, "C": {"description": )" + deep_arrays + "}}");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->document["A"], json({{"sizes", {8}}}));
    EXPECT_EQ(file->document["B"], json::array());
    const int built = depth_of(file->document["C"]["description"]);
    // The lower bound shows that the nesting is not simply dropped. Ten levels must then come
    // through whole, which the shallow text below checks.
    EXPECT_GT(built, 10);
    EXPECT_LE(built, PRESET_FILE_MAX_NESTING);

    const std::string shallow = std::string(10, '[') + std::string(10, ']');
    const std::optional<PresetFile> whole =
        read_preset_file(R"({"C": {"description": )" + shallow + "}}");
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->document["C"]["description"], json::parse(shallow));
}

}  // namespace
}  // namespace brimvane::detail
