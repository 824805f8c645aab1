#pragma once
// The check of a written ICNS file against the PNG files of the same run, with both independent
// readers (written_icns_reader.hpp).

#include <filesystem>
#include <string>
#include <vector>

namespace brimvane::test {

// Expects the ICNS file at `icns` to hold exactly the entries `types`, in that order, each holding
// the very bytes of the PNG file "{base}_{N}x{N}.png" in `png_folder` of its size; libicns to list
// the same entries and extract the pictures it knows with those PNG files' pixels; and Pillow to
// read one picture per entry with those pixels too.
void expect_icns_of_pngs(const std::filesystem::path& icns, const std::filesystem::path& png_folder,
                         const std::string& base, const std::vector<std::string>& types);

}  // namespace brimvane::test
