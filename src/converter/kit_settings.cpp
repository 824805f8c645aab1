#include "brimvane/kit_settings.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "internal.hpp"

namespace brimvane {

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
    options.fit = settings.fit;
    options.background = settings.background;
    options.overwrite = settings.overwrite;
    options.organize_by_format = settings.organize_by_format;
    return options;
}

}  // namespace brimvane
