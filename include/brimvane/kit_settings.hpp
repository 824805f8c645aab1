#pragma once
// The one settings type: the choices a user makes for a run (KitSettings), as enums with their
// texts only at the edges (command-line choices, the window's combo box, preset files), and the
// same choices for one source with its base name resolved (ConversionOptions), which the engine
// works from. The rules that make and check them (options_for, is_supported_input, parse_sizes)
// are the engine's, in brimvane/converter.hpp.

#include <filesystem>
#include <string>
#include <vector>

#include "brimvane/choices.hpp"

namespace brimvane {

// Everything a user chooses for a run. Sizes are checked by the front end before a run starts
// (parse_sizes); the background stays the text the user typed, since a bad one fails a source
// only once that source has been read, and is parsed then, once per source.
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

// The settings of one source: the user's choices with the base name of its files resolved.
// The engine reads the choices from here by the names the front ends filled in; `naming` and
// `name` have done their part once `base_name` is set.
struct ConversionOptions : KitSettings {
    std::string base_name;
};

}  // namespace brimvane
