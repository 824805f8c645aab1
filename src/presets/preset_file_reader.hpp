#pragma once
// The preset file's JSON reader. It accepts every valid JSON text and builds only the parts the
// preset store reads, so that no value, however large or deep, costs the file's other presets.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brimvane::detail {

// Deeper nesting than any preset file needs. Values nested deeper are checked but not built, so
// that reading and turning a description into text, which recurse, stay shallow.
constexpr int PRESET_FILE_MAX_NESTING = 64;

// The parsed file and the names of its top-level members in file order (a repeated name keeps
// its first place; its last value wins).
struct PresetFile {
    nlohmann::json document;
    std::vector<std::string> member_order;
};

// Reads `text` (UTF-8, with or without a byte order mark). Of a top-level object it builds every
// member's scalar value, and of each member that is an object its "sizes" and "formats" lists
// (their scalar items only) and its "description" (to PRESET_FILE_MAX_NESTING levels); anything
// else is checked and left out. A number beyond a double (1e999, a 401-digit whole number, 1e-999)
// is kept as its own text, which no size, format or member rule takes for a number; a lone
// surrogate escape reads as U+FFFD. Nesting of any depth is checked without recursion. Text that is
// not JSON, or not UTF-8, gives nothing.
std::optional<PresetFile> read_preset_file(std::string_view text);

}  // namespace brimvane::detail
