#pragma once
// The base names of a run's files. sanitize_name, which front ends call too, is declared in
// brimvane/converter.hpp.

#include <filesystem>
#include <string>
#include <string_view>

#include "brimvane/choices.hpp"

namespace brimvane::detail {

// The base name of the source at `path`, 1-based `index` in its batch: "source" uses the source
// file's name without its last extension, "sequence" appends "_" and the index padded to three
// digits, "fixed" uses `name`. Every result passes through sanitize_name.
std::string base_name_for(NamingMode naming, std::string_view name,
                          const std::filesystem::path& path, int index);

}  // namespace brimvane::detail
