/*
 * Tells by the lower-cased suffix alone, without opening the file, whether a path is an accepted
 * input, and joins the settings of a kit with the base name worked out for one source.
 */
#include "brimvane/kit_settings.hpp"

#include <algorithm>

#include "internal.hpp"
#include "text.hpp"

namespace brimvane {

bool is_supported_input(const std::filesystem::path& path) {
    const std::string suffix = to_lower(detail::split_suffix(detail::last_component(path)).second);
    return std::find(SUPPORTED_INPUTS.begin(), SUPPORTED_INPUTS.end(), suffix) !=
           SUPPORTED_INPUTS.end();
}

ConversionOptions options_for(const KitSettings& settings, const std::filesystem::path& path,
                              int index) {
    return {settings, base_name_for(settings.naming, settings.name, path, index)};
}

}  // namespace brimvane
