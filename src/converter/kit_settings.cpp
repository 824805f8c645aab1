#include "brimvane/kit_settings.hpp"

#include <algorithm>

#include "internal.hpp"
#include "text.hpp"

namespace brimvane {

namespace {

template <typename Mode, std::size_t N>
std::optional<Mode> mode_named(const std::array<std::string_view, N>& names,
                               std::string_view text) {
    const auto found = std::find(names.begin(), names.end(), text);
    if (found == names.end()) {
        return std::nullopt;
    }
    return static_cast<Mode>(found - names.begin());
}

}  // namespace

std::string_view to_text(FitMode mode) {
    return FIT_MODE_NAMES.at(static_cast<std::size_t>(mode));
}

std::string_view to_text(NamingMode mode) {
    return NAMING_MODE_NAMES.at(static_cast<std::size_t>(mode));
}

std::optional<FitMode> fit_mode_from_text(std::string_view text) {
    return mode_named<FitMode>(FIT_MODE_NAMES, text);
}

std::optional<NamingMode> naming_mode_from_text(std::string_view text) {
    return mode_named<NamingMode>(NAMING_MODE_NAMES, text);
}

bool is_supported_input(const std::filesystem::path& path) {
    const std::string suffix = to_lower(detail::split_suffix(detail::last_component(path)).second);
    return std::find(SUPPORTED_INPUTS.begin(), SUPPORTED_INPUTS.end(), suffix) !=
           SUPPORTED_INPUTS.end();
}

ConversionOptions options_for(const KitSettings& settings, const std::filesystem::path& path,
                              int index) {
    ConversionOptions options;
    options.output_dir = settings.output_dir;
    options.base_name = base_name_for(settings.naming, settings.name, path, index);
    options.sizes = settings.sizes;
    options.formats = settings.formats;
    options.fit_mode = std::string(to_text(settings.fit));
    options.background = settings.background;
    options.overwrite = settings.overwrite;
    options.organize_by_format = settings.organize_by_format;
    return options;
}

}  // namespace brimvane
