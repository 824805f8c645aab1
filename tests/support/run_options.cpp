/*
 * Builds test settings by filling in folder, sizes and formats and leaving the other fields at
 * their defaults.
 */
#include "run_options.hpp"

#include <utility>

namespace brimvane::test {

KitSettings settings_in(const std::filesystem::path& output_dir, std::vector<int> sizes,
                        std::vector<Format> formats) {
    KitSettings settings;
    settings.output_dir = output_dir;
    settings.sizes = std::move(sizes);
    settings.formats = std::move(formats);
    return settings;
}

ConversionOptions options_in(const std::filesystem::path& output_dir, std::vector<int> sizes,
                             std::vector<Format> formats) {
    ConversionOptions options;
    // Assigns just the KitSettings part; the fields ConversionOptions adds keep their defaults.
    static_cast<KitSettings&>(options) =
        settings_in(output_dir, std::move(sizes), std::move(formats));
    // Must follow the assignment above, which may set the name.
    options.base_name = options.name;
    return options;
}

}  // namespace brimvane::test
