/*
 * Converts choice enums to their texts and back through one name array per enum: to_text indexes
 * the array by the enum's value, and the reverse functions search it and turn the position found
 * into a value.
 */
#include "brimvane/choices.hpp"

#include <algorithm>
#include <cstddef>

namespace brimvane {

namespace {

// The enums list their values in the order of their texts.
template <typename Choice, std::size_t N>
std::optional<Choice> choice_named(const std::array<std::string_view, N>& names,
                                   std::string_view text) {
    // Compares whole texts case-sensitively, without trimming; no match gives nullopt, not an
    // error.
    const auto found = std::find(names.begin(), names.end(), text);
    if (found == names.end()) {
        return std::nullopt;
    }
    // Index 1 becomes the enumerator of value 1, so reorder enum and array together.
    return static_cast<Choice>(found - names.begin());
}

}  // namespace

std::string_view to_text(FitMode mode) {
    // at() throws std::out_of_range for a value beyond the array.
    return FIT_MODE_NAMES.at(static_cast<std::size_t>(mode));
}

std::string_view to_text(NamingMode mode) {
    return NAMING_MODE_NAMES.at(static_cast<std::size_t>(mode));
}

std::string_view to_text(Format format) {
    return FORMAT_IDS.at(static_cast<std::size_t>(format));
}

std::optional<FitMode> fit_mode_from_text(std::string_view text) {
    return choice_named<FitMode>(FIT_MODE_NAMES, text);
}

std::optional<NamingMode> naming_mode_from_text(std::string_view text) {
    return choice_named<NamingMode>(NAMING_MODE_NAMES, text);
}

std::optional<Format> format_from_text(std::string_view text) {
    return choice_named<Format>(FORMAT_IDS, text);
}

}  // namespace brimvane
