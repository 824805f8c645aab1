#pragma once
// The base names of a run's files.

#include <filesystem>
#include <string>
#include <string_view>

#include "brimvane/choices.hpp"

namespace brimvane {

// Text to a file-name-safe base name; "icon" when nothing is left.
std::string sanitize_name(std::string_view value);

namespace detail {

// The base name of the source at `path`, 1-based `index` in its batch: "source" uses the source
// file's name without its last extension, "sequence" appends "_" and the index padded to three
// digits, "fixed" uses `name`. Every result passes through sanitize_name.
std::string base_name_for(NamingMode naming, std::string_view name,
                          const std::filesystem::path& path, int index);

}  // namespace detail

}  // namespace brimvane
