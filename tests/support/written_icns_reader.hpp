#pragma once
// Reads ICNS files back for tests and fuzzing with two readers that share nothing with our
// writer: libicns (`icns2png -l` lists the entries, `icns2png -x` extracts the pictures it knows)
// and Pillow's ICNS reader (every picture it knows). A walk over the file's own headers checks the
// table of contents and the length fields.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brimvane/image.hpp"

namespace brimvane::test {

// One entry of an ICNS file: its four-character type and the length of its data.
struct IcnsElement {
    std::string type;
    std::size_t data_size = 0;
    bool operator==(const IcnsElement&) const = default;
};

// One entry of an ICNS file with its data, which lies in the bytes it was read from.
struct IcnsEntry {
    std::string type;
    std::string_view data;
};

// The entries after the table of contents, in file order, once the file is known to be whole:
// 'icns' and a length equal to the file's, entries whose lengths end exactly at the end, and a
// table of contents first that lists every entry after it (type and length) in order. Throws
// Error otherwise.
std::vector<IcnsEntry> icns_entries(std::string_view bytes);
// The same entries' types and data lengths.
std::vector<IcnsElement> icns_structure(std::string_view bytes);

// The entries `icns2png -l` lists, in file order, without the table of contents (which it must
// list first). Throws Error when it refuses the file or gives another family size than the file's.
std::vector<IcnsElement> libicns_listing(const std::filesystem::path& file);

// The pictures `icns2png -x` extracts, by side in pixels. libicns 0.8.1 decodes PNG data only in
// the types it knows, ic08, ic09 and ic10 (256, 512, 1024 pixels); it lists the others without
// extracting them. Throws Error when it refuses the file or gives back two pictures of one size.
std::map<int, Image> libicns_pictures(const std::filesystem::path& file);

// One picture as Pillow reads it: its side in points, its scale (1, or 2 for @2x) and its pixels.
struct PillowPicture {
    int points = 0;
    int scale = 0;
    Image image;
};

// Every picture Pillow's ICNS reader lists (`info["sizes"]`), each selected and loaded as RGBA, in
// the order it lists them. Throws Error when Pillow refuses the file or a picture.
std::vector<PillowPicture> pillow_pictures(const std::filesystem::path& file);

}  // namespace brimvane::test
