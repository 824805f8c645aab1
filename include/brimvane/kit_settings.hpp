#pragma once
// The one settings type both front ends fill in: the choices a user makes for a run, as enums,
// with their texts only at the edges (command-line choices, the window's combo box, preset
// files), and the one mapping from those settings to each source's ConversionOptions.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brimvane/choices.hpp"
#include "brimvane/converter.hpp"

namespace brimvane {

// Whether the path's suffix, in any letter case, is one of SUPPORTED_INPUTS.
bool is_supported_input(const std::filesystem::path& path);

// Everything a user chooses for a run. Sizes are checked by the front end before a run starts
// (parse_sizes).
struct KitSettings {
    std::filesystem::path output_dir;
    std::vector<int> sizes;
    std::vector<Format> formats;
    NamingMode naming = NamingMode::fixed;
    std::string name = "icon";
    FitMode fit = FitMode::contain;
    std::string background = "transparent";
    bool overwrite = true;
    bool organize_by_format = true;
};

// The options of the source at `path`, 1-based `index` in its batch: the base name follows the
// naming rule, everything else is taken as it is.
ConversionOptions options_for(const KitSettings& settings, const std::filesystem::path& path,
                              int index);

}  // namespace brimvane
