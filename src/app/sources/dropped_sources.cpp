/*
 * Turns dropped files and folders into a list of images, or only tells whether they hold one. Both
 * questions share the same file and folder tests, which take an unreadable path as no match
 * instead of throwing. The list needs each folder read whole and sorted; the yes-or-no answer
 * stops at the first hit.
 */
#include "dropped_sources.hpp"

#include <algorithm>
#include <system_error>

#include "brimvane/converter.hpp"

namespace brimvane {

namespace {

// The suffix goes first, so the file system is asked only about accepted names; a folder called
// "a.png" fails the second test.
bool is_image_file(const std::filesystem::path& path) {
    std::error_code unreadable;
    return is_supported_input(path) && std::filesystem::is_regular_file(path, unreadable);
}

bool is_folder(const std::filesystem::path& path) {
    std::error_code unreadable;
    return std::filesystem::is_directory(path, unreadable);
}

// The images directly inside `folder`, sorted by name; none where it cannot be read.
std::vector<std::filesystem::path> images_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> images;
    std::error_code unreadable;
    // An error while stepping on ends the loop and keeps the images found so far.
    for (std::filesystem::directory_iterator entry(folder, unreadable), end;
         !unreadable && entry != end; entry.increment(unreadable)) {
        if (is_image_file(entry->path())) {
            images.push_back(entry->path());
        }
    }
    std::sort(images.begin(), images.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    return images;
}

bool folder_holds_image(const std::filesystem::path& folder, std::size_t entries_looked_at) {
    std::error_code unreadable;
    std::size_t looked_at = 0;
    for (std::filesystem::directory_iterator entry(folder, unreadable), end;
         !unreadable && entry != end; entry.increment(unreadable)) {
        // With a limit of 2, a third entry gives true whatever it is; subfolders and other files
        // count too.
        if (++looked_at > entries_looked_at || is_image_file(entry->path())) {
            return true;
        }
    }
    return false;
}

}  // namespace

DroppedSources dropped_sources(const std::vector<std::filesystem::path>& items, std::size_t limit) {
    DroppedSources dropped;
    // The limit runs across all items: with 3, two folders of two images give three and set
    // cut_short; exactly three leave it false.
    const auto add = [&](const std::filesystem::path& image) {
        if (dropped.images.size() < limit) {
            dropped.images.push_back(image);
        } else {
            dropped.cut_short = true;
        }
    };
    for (const std::filesystem::path& item : items) {
        if (is_folder(item)) {
            for (const std::filesystem::path& image : images_in(item)) {
                add(image);
            }
        } else if (is_image_file(item)) {
            add(item);
        }
    }
    return dropped;
}

bool holds_images(const std::vector<std::filesystem::path>& items, std::size_t entries_looked_at) {
    return std::any_of(items.begin(), items.end(), [&](const std::filesystem::path& item) {
        return is_image_file(item) ||
               (is_folder(item) && folder_holds_image(item, entries_looked_at));
    });
}

}  // namespace brimvane
