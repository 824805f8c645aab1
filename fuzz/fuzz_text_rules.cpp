// The engine's text rules on arbitrary text: base names, size lists and background colours. Each
// either gives a result that keeps its promises or fails with the engine's invalid-value error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brimvane/converter.hpp"
#include "brimvane/kit_settings.hpp"
#include "common/text.hpp"
#include "engine/output/names.hpp"
#include "engine/render/background.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace brimvane;
using fuzz::require;

// Compares plain ASCII ranges, so the bytes of a multi-byte UTF-8 character are refused whatever
// the locale or the signedness of char.
bool allowed_in_name(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

bool is_edge(char c) {
    return c == '.' || c == '_' || c == '-';
}

// Holds for every input, the empty one included: sanitize_name has no failure to report, so
// nothing is caught here.
void check_name(std::string_view text) {
    const std::string name = sanitize_name(text);
    require(!name.empty(), "sanitize_name gave an empty name");
    require(std::all_of(name.begin(), name.end(), allowed_in_name),
            "sanitize_name kept a character outside [A-Za-z0-9._-]");
    // front() and back() are undefined on an empty string, so this has to follow the emptiness
    // check.
    require(!is_edge(name.front()) && !is_edge(name.back()),
            "sanitize_name left '.', '_' or '-' at an end");
    require(name.find("__") == std::string::npos, "sanitize_name left a run of '_'");
    // A name that is already clean must come back unchanged, or cleaning it twice would rename
    // files.
    require(sanitize_name(name) == name, "sanitize_name is not stable on its own result");

    // Index 7 is padded to three digits, giving the four-character ending "_007"; a size above 4
    // proves that some base name stands before it.
    const std::string numbered = detail::base_name_for(NamingMode::sequence, text, "x.png", 7);
    require(numbered.size() > 4 && numbered.ends_with("_007"), "sequence name lost its number");
}

// Messages may quote the typed text (line breaks included): the front ends print them on one
// line. Here they only have to say something.
void check_message(const std::exception& error) {
    require(*error.what() != '\0', "an error without a message");
}

// Only InvalidValue counts as a proper refusal; an exception of another type passes through and
// ends the fuzz run.
void check_sizes(std::string_view text) {
    try {
        const std::vector<int> sizes = parse_sizes(text);
        require(!sizes.empty(), "parse_sizes gave an empty list");
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            require(sizes[i] > 0, "parse_sizes kept a size that is not positive");
            // The strict comparison rules out duplicates as well as disorder: 16, 16 fails just as
            // 32, 16 does. Testing i == 0 first keeps sizes[i - 1] inside the list.
            require(i == 0 || sizes[i - 1] < sizes[i],
                    "parse_sizes list is not strictly ascending");
        }
    } catch (const InvalidValue& error) {
        check_message(error);
    }
}

void check_background(std::string_view text) {
    try {
        const detail::Rgba colour = detail::parse_background(text);
        if (to_lower(text) == "transparent") {
            require(colour == detail::Rgba{0, 0, 0, 0}, "transparent is not fully transparent");
        } else {
            std::string_view hex = text;
            // Any number of leading '#' is dropped before counting, so "##a0b1c2" counts as six
            // digits.
            while (hex.starts_with('#')) {
                hex.remove_prefix(1);
            }
            require(hex.size() == 6 || hex.size() == 8, "a colour of the wrong length was taken");
            // Six digits carry no alpha, so it must be 255; with eight digits any alpha passes.
            require(hex.size() == 8 || colour[3] == 255, "#RRGGBB is not opaque");
        }
    } catch (const InvalidValue& error) {
        check_message(error);
    }
}

}  // namespace

// The bytes have no terminating zero and may contain zeros, so the view takes its length from
// size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    check_name(text);
    check_sizes(text);
    check_background(text);
    return 0;
}
