/*
 * Creates a uniquely named folder and, on destruction, restores owner permissions throughout it
 * before deleting it, ignoring any error.
 */
#include "temp_dir.hpp"

#include <cstdlib>

#include <stdexcept>
#include <string>
#include <system_error>

namespace brimvane::test {

namespace {

// Tests take permissions away to provoke failures; give them back so that removal succeeds.
void make_removable(const fs::path& folder) {
    // Access comes back before listing, since a folder without read permission cannot be iterated.
    // Using symlink_status keeps the walk from following links out of the tree.
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (fs::is_directory(it->symlink_status(ignored))) {
            make_removable(it->path());
        }
    }
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "brimvane-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    make_removable(path_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace brimvane::test
