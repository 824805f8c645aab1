// The settings type's rules: the inputs accepted by name, the size list a user types, and each
// source's options (declared in brimvane/converter.hpp).

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "brimvane/converter.hpp"
#include "brimvane/kit_settings.hpp"
#include "common/text.hpp"
#include "engine/output/names.hpp"

namespace brimvane {

namespace {

// Length in bytes of the size-list separator that starts `text` (a comma, a semicolon or any
// white space), or 0.
std::size_t size_separator(std::string_view text) {
    if (text.front() == ',' || text.front() == ';') {
        return 1;
    }
    return leading_white_space(text);
}

}  // namespace

std::vector<int> parse_sizes(std::string_view text) {
    using detail::ReadStatus;
    std::vector<int> sizes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::size_t separator = size_separator(text.substr(pos))) {
            pos += separator;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && size_separator(text.substr(end)) == 0) {
            ++end;
        }
        const std::string_view part = text.substr(pos, end - pos);
        pos = end;
        const detail::IntReading reading = detail::read_int(part, 10);
        if (reading.status == ReadStatus::not_a_number) {
            throw InvalidValue(fmt::format("Invalid size '{}': not a whole number.", part));
        }
        if (reading.status == ReadStatus::out_of_range) {
            if (part.front() == '-') {
                continue;  // negative sizes are dropped, however large
            }
            throw InvalidValue(fmt::format("Size {} is too large.", part));
        }
        if (reading.value > 0) {
            sizes.push_back(reading.value);
        }
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    if (sizes.empty()) {
        throw InvalidValue("Enter at least one positive icon size.");
    }
    return sizes;
}

bool is_supported_input(const std::filesystem::path& path) {
    const std::string suffix = to_lower(detail::split_suffix(detail::last_component(path)).second);
    return std::find(SUPPORTED_INPUTS.begin(), SUPPORTED_INPUTS.end(), suffix) !=
           SUPPORTED_INPUTS.end();
}

ConversionOptions options_for(const KitSettings& settings, const std::filesystem::path& path,
                              int index) {
    return {settings, detail::base_name_for(settings.naming, settings.name, path, index)};
}

}  // namespace brimvane
