#pragma once
// What a drop of files and folders adds to the source list: the images among the files, and the
// images directly inside each folder (not in its subfolders), each folder's sorted by name.
// Whether a file is an image is its suffix, by the engine's list of accepted inputs.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace brimvane {

// The most images one drop adds; a drop that holds more adds the first ones.
inline constexpr std::size_t MAX_DROPPED_IMAGES = 1000;

struct DroppedSources {
    // In the order dropped; a folder's images where the folder was.
    std::vector<std::filesystem::path> images;
    // Whether the drop held more than MAX_DROPPED_IMAGES images.
    bool cut_short = false;
};

DroppedSources dropped_sources(const std::vector<std::filesystem::path>& items,
                               std::size_t limit = MAX_DROPPED_IMAGES);

// Whether a drag of `items` holds an image or a folder with one, looking no further into a folder
// than its first `entries_looked_at` entries (a folder beyond that counts as holding one).
bool holds_images(const std::vector<std::filesystem::path>& items,
                  std::size_t entries_looked_at = 10000);

}  // namespace brimvane
