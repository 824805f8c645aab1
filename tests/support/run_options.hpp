#pragma once
// The settings of a test run, built in one place: files named "icon" in the given folder at the
// given sizes and formats, and every other choice as a user who changes nothing has it. Tests
// change the fields they are about.

#include <filesystem>
#include <vector>

#include "brimvane/choices.hpp"
#include "brimvane/kit_settings.hpp"

namespace brimvane::test {

KitSettings settings_in(const std::filesystem::path& output_dir, std::vector<int> sizes = {16},
                        std::vector<Format> formats = {Format::png});

// The same for one source: its base name is "icon".
ConversionOptions options_in(const std::filesystem::path& output_dir, std::vector<int> sizes = {16},
                             std::vector<Format> formats = {Format::png});

}  // namespace brimvane::test
