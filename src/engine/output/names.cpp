// The names of a run's files: a base name made safe for file names, and the base name each
// naming mode gives a source.

#include "names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "common/text.hpp"

namespace brimvane {

namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string sanitize_name(std::string_view value) {
    value = trim(value);
    // Every run of characters outside [A-Za-z0-9._-] becomes one '_', and runs of '_' collapse;
    // a non-ASCII letter is a run of bytes outside the set.
    std::string cleaned;
    cleaned.reserve(value.size());
    for (const char c : value) {
        const bool kept = is_ascii_alnum(c) || c == '.' || c == '-';
        const char out = kept ? c : '_';
        if (out == '_' && !cleaned.empty() && cleaned.back() == '_') {
            continue;
        }
        cleaned.push_back(out);
    }
    const auto is_edge = [](char c) { return c == '.' || c == '_' || c == '-'; };
    const auto first = std::find_if_not(cleaned.begin(), cleaned.end(), is_edge);
    const auto last = std::find_if_not(cleaned.rbegin(), cleaned.rend(), is_edge).base();
    if (first >= last) {
        return "icon";
    }
    return std::string(first, last);
}

namespace detail {

std::string base_name_for(NamingMode naming, std::string_view name,
                          const std::filesystem::path& path, int index) {
    switch (naming) {
        case NamingMode::source:
            return sanitize_name(split_suffix(last_component(path)).first);
        case NamingMode::sequence:
            return fmt::format("{}_{:03d}", sanitize_name(name), index);
        case NamingMode::fixed:
            break;
    }
    return sanitize_name(name);
}

}  // namespace detail

}  // namespace brimvane
