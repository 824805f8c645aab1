/*
 * Tests PresetStore mainly through real files: a test puts bytes at a path in its own temporary
 * folder, opens a store on it, changes presets, then looks at the raw bytes or opens a second
 * store to see what was saved. A store takes its presets from the file when it opens, creates the
 * file if it is missing, and writes the whole set again on set and remove. In memory the built-ins
 * come first and other names follow in the order they arrived, while the file is sorted by name,
 * so the order can differ after reopening. Further tests cover normalize, default_path and
 * expand_user, which need no store.
 */
#include "brimvane/presets.hpp"
#include "brimvane/user_paths.hpp"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_io.hpp"
#include "temp_dir.hpp"

namespace brimvane {

// Readable failure output for records.
void PrintTo(const Preset& preset, std::ostream* out) {
    *out << "{sizes:";
    // Gives text such as {sizes: 16 24; formats: png; description: "x"}. GoogleTest finds PrintTo
    // through the namespace of its argument, so the function has to stay beside Preset and outside
    // the unnamed namespace below.
    for (int size : preset.sizes) {
        *out << ' ' << size;
    }
    *out << "; formats:";
    for (const auto& format : preset.formats) {
        *out << ' ' << format;
    }
    *out << "; description: \"" << preset.description << "\"}";
}

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;
using Names = std::vector<std::string>;

// The file a first start writes: the built-in presets alone.
constexpr std::string_view FIRST_START_FILE = R"({
  "Application Pack": {
    "description": "Compact desktop application icon set.",
    "formats": [
      "png",
      "ico"
    ],
    "sizes": [
      32,
      48,
      64
    ]
  },
  "Full Development Pack": {
    "description": "Complete software and web development icon kit.",
    "formats": [
      "png",
      "ico",
      "svg"
    ],
    "sizes": [
      32,
      64,
      128,
      256,
      512,
      800,
      1024
    ]
  },
  "Web Pack": {
    "description": "Practical browser, CMS, manifest, and web asset sizes.",
    "formats": [
      "png",
      "ico",
      "svg"
    ],
    "sizes": [
      32,
      48,
      64,
      128,
      256,
      512
    ]
  }
})";

// The order in which a store lists the built-ins, which is not the alphabetical order of the file
// text above.
const Names BUILT_IN_NAMES = {"Full Development Pack", "Web Pack", "Application Pack"};

// Gives the full list a store should report: the built-ins in their fixed places, then the names
// in `extra` in the given order.
Names with_built_ins(const Names& extra) {
    Names names = BUILT_IN_NAMES;
    names.insert(names.end(), extra.begin(), extra.end());
    return names;
}

// Throws on an unknown name, so a misspelled one in a test fails loudly instead of comparing
// against some default preset.
Preset built_in(const std::string& name) {
    for (const auto& [builtin, preset] : default_presets()) {
        if (builtin == name) {
            return preset;
        }
    }
    throw std::logic_error("not a built-in name: " + name);
}

// Each test works in a fresh temporary folder; the preset file sits two folders below it.
class PresetStoreTest : public ::testing::Test {
  protected:
    // Creates the missing parent folders first, so a test can write to the preset path before any
    // store has made its folder.
    static void write(const fs::path& path, std::string_view bytes) {
        fs::create_directories(path.parent_path());
        test::write_file(path, bytes);
    }
    void write(std::string_view bytes) const { write(file_, bytes); }

    static std::string read(const fs::path& path) { return test::read_file(path); }
    std::string read() const { return read(file_); }

    // Proves that an operation wrote nothing: the store never reads the file again, so a
    // marker placed after opening survives only if no write happened.
    void place_marker() const { write("marker"); }

    // The order of these three matters: members are initialized from top to bottom, root_ refers
    // into dir_, and file_ is built from root_.
    const test::TempDir dir_;
    const fs::path& root_ = dir_.path();
    const fs::path file_ = root_ / "config" / "hollowstar-brimvane" / "presets.json";
};

TEST_F(PresetStoreTest, FirstStartCreatesFolderAndWritesTheBuiltInsInTheExactForm) {
    // Makes sure the folder is really absent, or the test would not show that the constructor
    // creates it.
    ASSERT_FALSE(fs::exists(file_.parent_path()));
    const PresetStore store(file_);

    const std::string text = read();
    EXPECT_EQ(text, FIRST_START_FILE);
    // The two counts hold the form independently of the constant, so an accidental edit there is
    // noticed. There are 46 line ends for 47 lines, because no newline follows the last brace.
    EXPECT_EQ(text.size(), 695U);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 47);
    EXPECT_EQ(store.names(), BUILT_IN_NAMES);

    // The first store started without a file; this one has to read the saved text and still list
    // the built-ins in their own order, although the file has them sorted.
    const PresetStore reopened(file_);
    EXPECT_EQ(reopened.names(), BUILT_IN_NAMES);
    for (const auto& [name, preset] : default_presets()) {
        EXPECT_EQ(reopened.get(name), preset) << name;
    }
}

// `names` is the complete list expected from the store, while `records` holds just the presets
// whose contents matter to the case.
struct LoadCase {
    std::string label;
    std::string file;
    Names names;
    std::vector<std::pair<std::string, Preset>> records;
};

TEST_F(PresetStoreTest, LoadTakesObjectMembersInFileOrderAndNeverRewrites) {
    // An object in the file replaces a built-in as a whole: "Web Pack" with sizes alone ends up
    // with no formats and the default description, not with those of the built-in. A value that is
    // no object, such as 5, replaces nothing, and the built-in stays.
    const std::vector<LoadCase> cases = {
        {"override keeps the built-in place",
         R"({"Web Pack": {"sizes": [16, 24]}})",
         BUILT_IN_NAMES,
         {{"Web Pack", {{16, 24}, {}, "Custom preset."}}}},
        {"new names in file order",
         R"({"Zeta": {}, "Alpha": {"formats": ["png"]}})",
         with_built_ins({"Zeta", "Alpha"}),
         {{"Zeta", {{}, {}, "Custom preset."}}, {"Alpha", {{}, {"png"}, "Custom preset."}}}},
        {"members that are not objects are skipped",
         R"({"Web Pack": 5, "List": [], "Text": "x", "Null": null, "Kept": {}})",
         with_built_ins({"Kept"}),
         {{"Web Pack", built_in("Web Pack")}}},
        {"empty object", "{}", BUILT_IN_NAMES, {}},
        {"repeated name: first place, last value",
         R"({"B": {"sizes": [1]}, "A": {}, "B": {"sizes": [2]}})",
         with_built_ins({"B", "A"}),
         {{"B", {{2}, {}, "Custom preset."}}}},
        {"names are used unchanged",
         R"({"": {}, " Web Pack ": {"sizes": [7]}})",
         with_built_ins({"", " Web Pack "}),
         {{" Web Pack ", {{7}, {}, "Custom preset."}}, {"Web Pack", built_in("Web Pack")}}},
        {"any layout and escapes",
         "\xEF\xBB\xBF{\n\"\\u00e9\\/x\"\t:{\"sizes\":[3]}}",
         with_built_ins({"\u00e9/x"}),
         {{"\u00e9/x", {{3}, {}, "Custom preset."}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write(c.file);
        const PresetStore store(file_);
        EXPECT_EQ(store.names(), c.names);
        for (const auto& [name, preset] : c.records) {
            EXPECT_EQ(store.get(name), preset) << name;
        }
        // The layouts differ from the form the store writes, so equal bytes show that opening a
        // readable file does not save it again.
        EXPECT_EQ(read(), c.file);
    }
}

// Files whose content the store cannot use: not JSON, not UTF-8, too large, or no object.
std::vector<std::pair<std::string, std::string>> unusable_files() {
    // Valid JSON, but far larger than any preset file: parsing it would cost every start.
    const std::string over_limit =
        R"({"Big": {"description": ")" + std::string(1024 * 1024, 'x') + R"("}})";
    // The array, text, number and null cases are valid JSON, but without an object on top there
    // are no presets to take. In the last case the description alone is 1024 * 1024 = 1048576
    // characters, so the braces and names around it push the file past one mebibyte.
    return {
        {"array", R"([{"X": {}}])"},
        {"lone brace", "{"},
        {"text", R"("presets")"},
        {"number", "42"},
        {"null", "null"},
        {"empty file", ""},
        {"truncated", R"({"X": {"sizes": [1,)"},
        {"trailing comma", R"({"X": {},})"},
        {"invalid UTF-8 in a name", "{\"Bad\xff\": {}}"},
        {"invalid UTF-8 in a value", "{\"X\": {\"description\": \"\xc3\x28\"}}"},
        {"overlong UTF-8", "{\"X\xc0\xaf\": {}}"},
        {"surrogate written as UTF-8", "{\"X\xed\xa0\x80\": {}}"},
        {"bad escape", R"({"X\u12": {}})"},
        {"control character in a text", "{\"X\x01\": {}}"},
        {"number with a leading zero", R"({"X": {"sizes": [016]}})"},
        {"unclosed deep nesting", R"({"X": )" + std::string(100000, '[')},
        {"valid but over a mebibyte", over_limit},
    };
}

TEST_F(PresetStoreTest, UnusableFileLeavesBuiltInsAndIsNotTouched) {
    for (const auto& [label, content] : unusable_files()) {
        SCOPED_TRACE(label);
        write(content);
        // Opening is all that happens here; what the first write does with such a file is tested
        // further down.
        const PresetStore store(file_);
        EXPECT_EQ(store.names(), BUILT_IN_NAMES);
        EXPECT_EQ(store.get("Web Pack"), built_in("Web Pack"));
        EXPECT_EQ(read(), content);
    }
}

// A value the store cannot hold as it stands is read as a value: only it is lost, and the
// other presets of the file stay, also after the next write.
TEST_F(PresetStoreTest, ValuesBeyondTheStoreCostOnlyThemselves) {
    // More digits than the 309 of the largest double, so no number type of json can hold the
    // value.
    const std::string digits(401, '9');
    const std::string replaced = "\xef\xbf\xbd";  // U+FFFD
    struct Case {
        std::string label;
        std::string member;  // placed after "Mine" in the file
        std::string name;    // the preset it makes, if any
        std::vector<int> sizes;
        std::vector<std::string> formats;
        std::optional<std::string> description;  // unchecked when absent
    };
    // Expected sizes follow from dropping what does not fit an int and cutting off fractions. Of
    // 48.9, 1e999, -1e999, 1e-999, 2.5e9, 1E1 and 32, the three with 999 stay text that is no
    // whole number and 2.5e9 exceeds 2147483647, which leaves 48, 10 and 32, sorted to 10, 32, 48.
    // The value 4294967296 is 2^32 and would turn into 0 if it were narrowed without a check.
    const std::vector<Case> cases = {
        {"huge number", R"("x": 1e999)", "", {}, {}, {}},
        {"huge negative number", R"("x": -1e999)", "", {}, {}, {}},
        {"number too small for a double", R"("x": 1e-999)", "", {}, {}, {}},
        {"401-digit sizes",
         R"("Other": {"sizes": [)" + digits + ", -" + digits + ", 32]}",
         "Other",
         {32},
         {},
         "Custom preset."},
        {"sizes beyond int",
         R"("Other": {"sizes": [2147483648, 4294967296, 18446744073709551616, 32]})",
         "Other",
         {32},
         {},
         "Custom preset."},
        {"float sizes",
         R"("Other": {"sizes": [48.9, 1e999, -1e999, 1e-999, 2.5e9, 1E1, 32]})",
         "Other",
         {10, 32, 48},
         {},
         "Custom preset."},
        {"huge numbers where numbers are ignored",
         R"("Other": {"formats": [1e999, "svg"], "extra": [)" + digits + R"(], "sizes": 1e999})",
         "Other",
         {},
         {"svg"},
         "Custom preset."},
        {"huge number as the description",
         R"("Other": {"description": 1e999})",
         "Other",
         {},
         {},
         "1e999"},
        {"lone high surrogate",
         R"("Other": {"description": "a\ud800b"})",
         "Other",
         {},
         {},
         "a" + replaced + "b"},
        {"lone low surrogate",
         R"("Other": {"description": "a\udc00b"})",
         "Other",
         {},
         {},
         "a" + replaced + "b"},
        {"high surrogate at the end",
         R"("Other": {"description": "a\ud800"})",
         "Other",
         {},
         {},
         "a" + replaced},
        {"high surrogate before another escape",
         R"("Other": {"description": "\ud800\u0041\n"})",
         "Other",
         {},
         {},
         replaced + "A\n"},
        {"low before high",
         R"("Other": {"description": "\udc00\ud800"})",
         "Other",
         {},
         {},
         replaced + replaced},
        {"high before a pair",
         R"("Other": {"description": "\ud800\ud83d\ude00"})",
         "Other",
         {},
         {},
         replaced + "\U0001F600"},
        {"surrogate pair written escaped",
         R"("Other": {"description": "\ud83d\ude00"})",
         "Other",
         {},
         {},
         "\U0001F600"},
        {"lone surrogate in a name",
         R"("\ud800 x": {"sizes": [8]})",
         replaced + " x",
         {8},
         {},
         "Custom preset."},
        {"deep arrays",
         R"("x": )" + std::string(500000, '[') + std::string(500000, ']'),
         "",
         {},
         {},
         {}},
        {"deep objects",
         [] {
             // The member is an array, so it makes no preset however deep its content goes. A loop
             // builds it because the opening of a level is several characters long, which the
             // repeating string constructor cannot produce.
             std::string deep = R"("x": [)";
             for (int i = 0; i < 100000; ++i) {
                 deep += R"({"a":)";
             }
             return deep + "1" + std::string(100000, '}') + "]";
         }(),
         "",
         {},
         {},
         {}},
        {"deep arrays as the description",
         R"("Other": {"description": )" + std::string(100000, '[') + std::string(100000, ']') +
             R"(, "sizes": [8]})",
         "Other",
         {8},
         {},
         {}},
    };
    // Stands before the odd member in each file and must read the same on opening and again after
    // the next write.
    const Preset mine{{16}, {"png"}, "Custom preset."};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the folder between cases, so that a file or backup left by one case cannot affect
        // the checks of the next.
        fs::remove_all(file_.parent_path());
        const std::string content =
            R"({"Mine": {"sizes": [16], "formats": ["png"]}, )" + c.member + "}";
        write(content);
        PresetStore store(file_);
        // An empty name in the case means that the extra member makes no preset, so "Mine" is the
        // only addition.
        EXPECT_EQ(store.names(),
                  with_built_ins(c.name.empty() ? Names{"Mine"} : Names{"Mine", c.name}));
        EXPECT_EQ(store.get("Mine"), mine);
        if (!c.name.empty()) {
            const Preset other = store.get(c.name);
            EXPECT_EQ(other.sizes, c.sizes);
            EXPECT_EQ(other.formats, c.formats);
            // A description cut at the nesting limit has a text that depends on this limit, so
            // that case leaves it open.
            if (c.description) {
                EXPECT_EQ(other.description, *c.description);
            }
        }
        EXPECT_EQ(read(), content);

        // Forces a write of all presets, which must turn even replaced characters and oversized
        // numbers into text that can be read again.
        store.set("New", {24}, {"ico"});
        const PresetStore reopened(file_);
        EXPECT_EQ(reopened.get("Mine"), mine);
        // Sorted before comparing, because the two stores may list the same names differently: the
        // open one has Mine, Other, New, the reopened one Mine, New, Other as in the sorted file.
        Names stored = store.names();
        Names read_back = reopened.names();
        std::sort(stored.begin(), stored.end());
        std::sort(read_back.begin(), read_back.end());
        EXPECT_EQ(read_back, stored);
        EXPECT_FALSE(fs::exists(file_.string() + ".bak"));  // the file was read: nothing to keep
    }
}

// The first write over a file the store could not use keeps its bytes beside it first, under a
// name no other file has; later writes keep nothing more.
TEST_F(PresetStoreTest, FirstWriteOverAnUnusableFileKeepsItsBytesBeside) {
    const fs::path backup = file_.string() + ".bak";
    // Switches between set and remove from case to case, so both are tried as the first write.
    // Removing an unknown name works for this, since it saves as well.
    bool by_set = true;
    for (const auto& [label, content] : unusable_files()) {
        SCOPED_TRACE(label);
        fs::remove_all(file_.parent_path());
        write(content);
        PresetStore store(file_);
        EXPECT_FALSE(fs::exists(backup));  // opening writes nothing
        if (by_set) {
            store.set("New", {24}, {"ico"});
        } else {
            store.remove("Nobody");
        }
        by_set = !by_set;
        EXPECT_EQ(read(backup), content);
        EXPECT_NE(read(), content);
        // The replacement must be a complete preset file: the built-ins, with "New" added in the
        // rounds that used set.
        EXPECT_EQ(PresetStore(file_).names(), store.names());

        store.set("Later", {8}, {});
        EXPECT_EQ(read(backup), content);
        // Exactly two entries, the preset file and one backup, so the second write added no
        // further copy and no temporary file stayed behind. The empty braces stand for the end
        // iterator.
        EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), {}), 2);
    }
}

// Backup names run .bak, .2.bak, .3.bak and so on. With the first three taken, the copy has to go
// to .4.bak.
TEST_F(PresetStoreTest, BackupTakesTheNextFreeNameAndReplacesNoFile) {
    write(file_.string() + ".bak", "first");
    write(file_.string() + ".2.bak", "second");
    fs::create_symlink("nowhere", file_.string() + ".3.bak");  // a dangling link is a name taken
    write("{broken");
    PresetStore store(file_);
    store.set("New", {24}, {"ico"});
    EXPECT_EQ(read(file_.string() + ".bak"), "first");
    EXPECT_EQ(read(file_.string() + ".2.bak"), "second");
    // symlink_status looks at the link itself, whereas status would follow it to a target that
    // does not exist.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_.string() + ".3.bak")));
    EXPECT_EQ(read(file_.string() + ".4.bak"), "{broken");
    EXPECT_EQ(PresetStore(file_).names(), with_built_ins({"New"}));
}

TEST_F(PresetStoreTest, NoBackupWhenTheFileWasMissingOrReadable) {
    {
        // Covers the missing file: the constructor writes it, so the later set replaces something
        // the store made itself and has nothing to keep.
        PresetStore store(file_);  // writes the built-ins
        store.set("New", {24}, {"ico"});
    }
    // Two of these members are skipped on loading and lost with the next write, yet the file as a
    // whole was read, so no copy is due.
    write(R"({"Mine": {"sizes": [16]}, "Web Pack": 5, "Skipped": [1]})");
    PresetStore store(file_);
    store.remove("Nobody");
    EXPECT_EQ(test::files_under(file_.parent_path()), Names{"presets.json"});
}

TEST_F(PresetStoreTest, UnusableFileThatCannotBeCopiedIsNotReplaced) {
    // Root can read a file whatever its permission bits say, so the copy would succeed and the
    // expected error would not come.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root (presets.as_unprivileged_user runs this)";
    }
    write("{broken");
    // Without permission bits the file can neither be read on opening nor copied later. The folder
    // stays writable, so the old file could still be replaced by renaming another over it; it
    // survives because the store gives up once the copy fails.
    fs::permissions(file_, fs::perms::none);
    PresetStore store(file_);
    EXPECT_THAT(
        [&] { (void)store.set("New", {24}, {"ico"}); },
        ThrowsMessage<Error>(StrEq("Cannot keep a copy of '" + file_.string() +
                                   "' before replacing it: " + std::strerror(EACCES) + ".")));
    EXPECT_EQ(store.names(), with_built_ins({"New"}));  // the change in memory stays
    // Gives access back, first so that the test can read the bytes itself and then so that the
    // next write can copy them.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read(), "{broken");
    EXPECT_EQ(test::files_under(file_.parent_path()), Names{"presets.json"});

    store.remove("Nobody");  // readable again: kept, then replaced
    EXPECT_EQ(read(file_.string() + ".bak"), "{broken");
    // "New" was never saved by the failed set, but it stayed in memory, and the write made by
    // remove stores it now.
    EXPECT_EQ(PresetStore(file_).names(), with_built_ins({"New"}));
}

TEST_F(PresetStoreTest, PathThatIsNoRegularFileIsIgnoredWithoutBlocking) {
    fs::create_directories(file_);  // a folder where the file should be
    EXPECT_EQ(PresetStore(file_).names(), BUILT_IN_NAMES);
    // The folder is still there, so the store neither removed it nor put a file in its place.
    EXPECT_TRUE(fs::is_directory(file_));

    fs::remove(file_);
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);  // opening a pipe for reading would block
    // Nothing has the other end of the pipe open, so an ordinary blocking open would hang the test
    // here instead of failing it.
    EXPECT_EQ(PresetStore(file_).names(), BUILT_IN_NAMES);
    EXPECT_TRUE(fs::is_fifo(file_));
}

TEST_F(PresetStoreTest, NextWriteSortsNamesAndDropsWhatLoadSkipped) {
    // Holds one example of each thing a write drops or changes: an unknown member, names out of
    // order, and a built-in name whose value is no object.
    write(R"({"Zeta": {"sizes": [8], "extra": true}, "Alpha": {}, "Web Pack": 5})");
    PresetStore store(file_);
    EXPECT_EQ(store.names(), with_built_ins({"Zeta", "Alpha"}));

    store.set("Middle", {16}, {"png"});
    // Saving sorts the file but not the open store, where the new name simply goes last.
    EXPECT_EQ(store.names(), with_built_ins({"Zeta", "Alpha", "Middle"}));
    const std::string text = read();
    // Positions in the text stand in for the order of the members; the alphabetical one is Alpha,
    // Middle, Zeta.
    EXPECT_LT(text.find("\"Alpha\""), text.find("\"Middle\""));
    EXPECT_LT(text.find("\"Middle\""), text.find("\"Zeta\""));
    EXPECT_EQ(text.find("extra"), std::string::npos);

    const PresetStore reopened(file_);
    EXPECT_EQ(reopened.names(), with_built_ins({"Alpha", "Middle", "Zeta"}));
    // The write replaced the useless 5 with the built-in preset, as the store saves the built-ins
    // too.
    EXPECT_EQ(reopened.get("Web Pack"), built_in("Web Pack"));
    EXPECT_EQ(reopened.get("Zeta"), (Preset{{8}, {}, "Custom preset."}));
}

TEST(PresetNormalize, AppliesEveryRuleOfTheRecord) {
    // In the first case "32" is read as 32, 48.9 is cut to 48, 0 and -16 are dropped and the
    // second 64 is merged, which leaves 32, 48, 64 in ascending order. Formats are lower-cased and
    // keep the order of first appearance, but are not trimmed, so " ico" is dropped like the
    // unknown "gif". In the case with blanks and signs, true counts as 1, while false, -0.5 and
    // 0.9 come to 0 and are dropped.
    const std::vector<std::pair<std::string, Preset>> cases = {
        {R"({"sizes": [64, "32", 0, -16, 64, 48.9],
             "formats": ["SVG", "png", "svg", " ico", "gif"]})",
         {{32, 48, 64}, {"svg", "png"}, "Custom preset."}},
        {R"({"description": "Only words."})", {{}, {}, "Only words."}},
        {R"({"description": ""})", {{}, {}, ""}},
        {R"({"sizes": [" 32 ", "+16", "-8", "007", "\t24\n", "\u00a012\u3000", true, false,
                       -0.5, 0.9, 3.99]})",
         {{1, 3, 7, 12, 16, 24, 32}, {}, "Custom preset."}},
        // Items without a sound whole number, or beyond int, are skipped.
        {R"({"sizes": [null, [16], {"a": 16}, "16px", "", " ", "+", "1.5", "0x10", "1 6",
                       "99999999999999999999", 2147483648, 1e300, -1e300,
                       99999999999999999999999, 2147483647, 5]})",
         {{5, 2147483647}, {}, "Custom preset."}},
        {R"({"sizes": "32", "formats": "png"})", {{}, {}, "Custom preset."}},
        {R"({"sizes": {"a": 1}, "formats": null})", {{}, {}, "Custom preset."}},
        {R"({"formats": [1, null, ["png"], {"f": "ico"}, "PNG", "Png", "Svg", "png ", "ICO"]})",
         {{}, {"png", "svg", "ico"}, "Custom preset."}},
        {R"({"formats": ["ICNS", "png", "icns", " icns", "icn", "icns2", "Icns"]})",
         {{}, {"icns", "png"}, "Custom preset."}},
        // A description that is not text becomes its compact JSON text.
        {R"({"description": 7})", {{}, {}, "7"}},
        {R"({"description": null})", {{}, {}, "null"}},
        {R"({"description": {"b": [1, "x"], "a": true}})", {{}, {}, R"({"a":true,"b":[1,"x"]})"}},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        // Parsed with json::parse directly, so normalize also meets values that the file reader
        // would leave out, such as the nested [16].
        EXPECT_EQ(PresetStore::normalize(json::parse(input)), expected);
    }
}

TEST_F(PresetStoreTest, SetTrimsTheNameAppendsAndSaves) {
    // Trimming covers Unicode blanks such as U+00A0 and U+3000 as well as tabs and line ends.
    // Blanks inside a name stay as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  My Kit  ", "My Kit"},         {"\tTabbed\r\n", "Tabbed"}, {"\u00a0Wide\u3000", "Wide"},
        {"Inner  space", "Inner  space"}, {"\u00e9 ", "\u00e9"},
    };
    PresetStore store(file_);
    Names expected = BUILT_IN_NAMES;
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(store.set(given, {64, 16, 16, 0, -4}, {"ICO", "png", "gif"}), stored);
        expected.push_back(stored);
        EXPECT_EQ(store.names(), expected);
        // Sizes come back sorted, unique and positive, so 64, 16, 16, 0, -4 gives 16, 64. Formats
        // keep the given order, with ICO lower-cased and gif left out.
        EXPECT_EQ(store.get(stored), (Preset{{16, 64}, {"ico", "png"}, "Custom preset."}));
        // A new store in each round shows that every single set reaches the disk, not just the
        // last one.
        EXPECT_EQ(PresetStore(file_).get(stored), store.get(stored));
    }
}

TEST_F(PresetStoreTest, IcnsIsSavedAndReadBackLikeTheOtherFormats) {
    PresetStore store(file_);
    store.set("Mac", {16, 1024}, {"ICNS", "png", "icns"});
    EXPECT_EQ(store.get("Mac"), (Preset{{16, 1024}, {"icns", "png"}, "Custom preset."}));
    // Looks at the file itself, because a store that normalizes on loading would hide a format
    // saved as "ICNS" or saved twice.
    const json saved = json::parse(read());
    EXPECT_EQ(saved.at("Mac").at("formats"), json({"icns", "png"}));
    const PresetStore reopened(file_);
    EXPECT_EQ(reopened.get("Mac"), store.get("Mac"));
    // The format is accepted on request but is part of no built-in preset, which the exact text of
    // the first file depends on.
    for (const auto& [name, preset] : default_presets()) {
        EXPECT_EQ(std::count(preset.formats.begin(), preset.formats.end(), "icns"), 0) << name;
    }
}

TEST_F(PresetStoreTest, SetRefusesBlankNamesAndWritesNothing) {
    PresetStore store(file_);
    // Placed after opening, because the constructor would otherwise find a file that is no JSON.
    place_marker();
    for (const std::string name : {"", "   ", "\t\n", "\u3000"}) {
        SCOPED_TRACE(name);
        // The name is refused before anything changes: the checks below find neither a new entry
        // in memory nor a write.
        EXPECT_THAT([&] { (void)store.set(name, {16}, {"png"}); },
                    ThrowsMessage<InvalidValue>(StrEq("Preset name cannot be empty.")));
    }
    EXPECT_EQ(store.names(), BUILT_IN_NAMES);
    EXPECT_EQ(read(), "marker");
}

TEST_F(PresetStoreTest, BuiltInNameCanBeReplacedButNotDeleted) {
    {
        PresetStore store(file_);
        store.set("Web Pack", {16}, {"png"}, "Mine.");
        // Replacing a built-in keeps its place in the list, so the names look the same before and
        // after.
        EXPECT_EQ(store.names(), BUILT_IN_NAMES);

        place_marker();
        // The refusal goes by the name, so it holds even though the preset behind it is now the
        // user's own.
        EXPECT_THAT([&] { store.remove("Web Pack"); },
                    ThrowsMessage<InvalidValue>(StrEq("Built-in presets cannot be deleted.")));
        EXPECT_EQ(read(), "marker");
        EXPECT_EQ(store.get("Web Pack"), (Preset{{16}, {"png"}, "Mine."}));
        store.set("Other", {}, {});  // puts the file back
    }
    // Had the marker stayed, this store would find no JSON and show the plain built-ins. The
    // override returns because storing "Other" wrote all presets, not just the new one.
    const PresetStore reopened(file_);
    EXPECT_EQ(reopened.names(), with_built_ins({"Other"}));
    EXPECT_EQ(reopened.get("Web Pack"), (Preset{{16}, {"png"}, "Mine."}));
}

TEST_F(PresetStoreTest, RemoveOfAnUnknownNameChangesNothingButStillSaves) {
    PresetStore store(file_);
    // remove compares names exactly, without trimming or ignoring case. So " Web Pack" is an
    // unknown name here and does not run into the refusal for built-ins.
    for (const std::string name : {" Web Pack", "web pack", "Nobody"}) {
        SCOPED_TRACE(name);
        // Set again in each round, so that finding the full text afterwards proves a write by this
        // very call.
        place_marker();
        EXPECT_NO_THROW(store.remove(name));
        EXPECT_EQ(store.names(), BUILT_IN_NAMES);
        EXPECT_EQ(read(), FIRST_START_FILE);
    }
}

TEST_F(PresetStoreTest, RemovedNameStoredAgainGoesToTheEnd) {
    PresetStore store(file_);
    store.set("A", {1}, {});
    store.set("B", {2}, {});
    store.remove("A");
    EXPECT_EQ(store.names(), with_built_ins({"B"}));
    EXPECT_THROW(store.get("A"), NotFound);
    EXPECT_EQ(read().find("\"A\""), std::string::npos);

    // A removed name has lost its old place and is appended like a new one, unlike a set on a name
    // that still exists.
    store.set("A", {3}, {});
    EXPECT_EQ(store.names(), with_built_ins({"B", "A"}));
    EXPECT_EQ(store.get("A").sizes, std::vector<int>{3});
    // Checks that "B" kept its own record while the entry before it was taken out and added again.
    EXPECT_EQ(store.get("B").sizes, std::vector<int>{2});
}

TEST_F(PresetStoreTest, GetReturnsAnIndependentCopyAndUnknownNamesAreNotFound) {
    const PresetStore store(file_);
    // All three fields are changed below, so a store that shared any of them with its caller would
    // no longer match the built-in.
    Preset copy = store.get("Web Pack");
    copy.sizes.push_back(4096);
    copy.formats.clear();
    copy.description = "changed";
    EXPECT_EQ(store.get("Web Pack"), built_in("Web Pack"));

    // Lookup is exact in case and blanks. For a name that does not exist, get throws NotFound and
    // find returns nullopt.
    for (const std::string name : {"web pack", "Web Pack ", ""}) {
        EXPECT_THAT([&] { (void)store.get(name); }, ThrowsMessage<NotFound>(StrEq("")))
            << "'" << name << "'";
        EXPECT_EQ(store.find(name), std::nullopt) << "'" << name << "'";
    }
    EXPECT_EQ(store.find("Web Pack"), built_in("Web Pack"));
}

TEST_F(PresetStoreTest, NonAsciiTextIsEscapedSortedByCodePointAndReadBack) {
    const std::string description = "tab\tquote\"back\\slash/ del\x7f ctl\x01 \U0001F600";
    {
        PresetStore store(file_);
        // Byte order of UTF-8 is code-point order: 'Z' < 'a' < U+00E9 < U+FF21 < U+1F600.
        // UTF-16 order would put the surrogate pair of U+1F600 before U+FF21.
        for (const std::string name : {"\U0001F600", "\uff21", "\u00e9", "alpha", "Zeta"}) {
            // The names go in exactly opposite to the expected order, so the sorted file cannot
            // come from the order of insertion.
            store.set(name, {1}, {}, description);
        }
    }
    const std::string text = read();
    // The file holds printable ASCII and line ends alone, so it reads the same in any encoding
    // that extends ASCII. Bytes of 0x80 and above fail this test whether char is signed or not.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                            [](char c) { return c == '\n' || (c >= ' ' && c <= '~'); }));
    EXPECT_NE(text.find(R"("description": "tab\tquote\"back\\slash/ del\u007f ctl\u0001 )"
                        R"(\ud83d\ude00")"),
              std::string::npos);
    const std::vector<std::string> escaped = {R"("Zeta")", R"("alpha")", R"("\u00e9")",
                                              R"("\uff21")", R"("\ud83d\ude00")"};
    // Comparing neighbours is enough to fix the whole order; the bound i + 1 keeps the second
    // index inside the list.
    for (std::size_t i = 0; i + 1 < escaped.size(); ++i) {
        EXPECT_LT(text.find(escaped[i]), text.find(escaped[i + 1])) << escaped[i];
    }

    const PresetStore reopened(file_);
    EXPECT_EQ(reopened.names(),
              with_built_ins({"Zeta", "alpha", "\u00e9", "\uff21", "\U0001F600"}));
    EXPECT_EQ(reopened.get("\u00e9").description, description);
}

TEST_F(PresetStoreTest, WritesThroughASymbolicLink) {
    const fs::path target = root_ / "dotfiles" / "presets.json";
    write(target, R"({"Linked": {}})");
    // The link is made by hand here, and symlink creation does not make parent folders as write()
    // does.
    fs::create_directories(file_.parent_path());
    fs::create_symlink(target, file_);

    PresetStore store(file_);
    EXPECT_EQ(store.names(), with_built_ins({"Linked"}));
    store.set("Added", {8}, {"svg"});

    // Renaming a new file onto the link's own path would have turned it into a regular file and
    // left the target with its old content.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
    const std::string text = read(target);
    EXPECT_NE(text.find("\"Added\""), std::string::npos);
    EXPECT_NE(text.find("\"Linked\""), std::string::npos);
}

// Lowers the file-size limit for one scope, so a write fails as on a full disk.
class FileSizeLimit {
  public:
    // The limit applies to the whole process, so an object of this class should live just as long
    // as the write that has to fail.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // fail with EFBIG, do not die
        // Lowers the soft limit and leaves the hard one alone, since a process without privileges
        // may raise the soft limit again up to the hard one.
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit goes back before the handler does, so the low limit is never in force while the
    // signal could still end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    // A copy would restore the limit and the handler a second time, perhaps in the middle of
    // another scope.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST_F(PresetStoreTest, FailedWriteThrowsTheSystemMessageAndKeepsTheOldFile) {
    // Opened before the limit is lowered, because the constructor itself writes the first file and
    // would fail.
    PresetStore store(file_);
    {
        // The file to be written is longer than the 695 bytes of the first one, so a limit of 100
        // stops it partway.
        const FileSizeLimit limit(100);
        EXPECT_THAT([&] { (void)store.set("Big", {16}, {"png"}); },
                    ThrowsMessage<Error>(StartsWith(std::strerror(EFBIG))));
    }
    // The old text is complete, so the part that was written before the failure did not go into
    // the preset file itself.
    EXPECT_EQ(read(), FIRST_START_FILE);
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), {}), 1);  // no leftovers
    EXPECT_EQ(store.names(), with_built_ins({"Big"}));  // the change in memory stays
}

TEST_F(PresetStoreTest, ReadOnlyFolderThrowsAndKeepsTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root (presets.as_unprivileged_user runs this)";
    }
    PresetStore store(file_);
    // This bars creating, renaming and deleting entries in the folder, while the preset file
    // itself stays writable. The error therefore shows that a save needs the folder and does not
    // just overwrite the file in place.
    fs::permissions(file_.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_THAT([&] { store.remove("Nobody"); },
                ThrowsMessage<Error>(HasSubstr(std::strerror(EACCES))));
    EXPECT_EQ(read(), FIRST_START_FILE);
}

TEST_F(PresetStoreTest, ConstructorFailsWhenAFileStandsWhereTheFolderShouldBe) {
    // A regular file takes the name of the upper folder, so the path below it cannot be created.
    // Unlike unusable content in the preset file, this makes the constructor throw.
    write(root_ / "config", "not a folder");
    EXPECT_THAT([&] { const PresetStore store(file_); }, ThrowsMessage<Error>(Not(StrEq(""))));
    EXPECT_EQ(read(root_ / "config"), "not a folder");
}

TEST(PresetDefaultPath, UsesHomeThenThePasswordDatabase) {
    const char* saved = std::getenv("HOME");
    // Copied into a string, because the pointer from getenv may become invalid once setenv changes
    // the variable.
    const std::optional<std::string> home =
        saved ? std::optional<std::string>(saved) : std::nullopt;

    ::setenv("HOME", "/home/somebody", 1);
    EXPECT_EQ(PresetStore::default_path(),
              fs::path("/home/somebody/.config/hollowstar-brimvane/presets.json"));

    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Built before default_path runs again, since getpwuid returns a pointer to static data that a
    // later lookup may overwrite.
    const fs::path from_database =
        fs::path(entry->pw_dir) / ".config" / "hollowstar-brimvane" / "presets.json";
    ::setenv("HOME", "", 1);
    EXPECT_EQ(PresetStore::default_path(), from_database);
    ::unsetenv("HOME");
    // With HOME removed altogether, the folder has to come from the password database as well.
    EXPECT_EQ(PresetStore::default_path(), from_database);

    // Puts the variable back for tests that run later in the same process. If it was not set at
    // the start, the unsetenv above has already restored that state.
    if (home) {
        ::setenv("HOME", home->c_str(), 1);
    }
}

}  // namespace
TEST(ExpandUser, ReplacesTheHomeOfTheUserNamed) {
    // The entry lies in static storage that the next lookup may overwrite; the table below copies
    // pw_dir into its paths before expand_user is called.
    const passwd* root = ::getpwnam("root");
    ASSERT_NE(root, nullptr);
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // A leading ~ alone or before a slash takes HOME, and ~root takes the folder from the password
    // database. A user who does not exist leaves the text as typed, and so does a ~ that is not at
    // the start.
    const struct {
        std::string typed;
        fs::path expected;
    } cases[] = {
        {"", "."},
        {"~", home},
        {"~/icons", std::string(home) + "/icons"},
        {"~root/icons", std::string(root->pw_dir) + "/icons"},
        {"~root", root->pw_dir},
        {"~no-such-user-here/icons", "~no-such-user-here/icons"},
        {"icons/~", "icons/~"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand_user(c.typed), c.expected) << c.typed;
    }
}

}  // namespace brimvane
