/*
 * Resolves home folders from the environment or the password database, expands a leading tilde by
 * them, and creates folders, turning file system failures into Error.
 */
#include "user_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "errors.hpp"

namespace brimvane {

namespace {

// The home folder of `user` from the password database; empty when unknown.
std::string home_of(const passwd* entry) {
    // Copies the folder's name at once, because a later password lookup may overwrite the entry.
    return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir)
                                                        : std::string();
}

}  // namespace

std::filesystem::path home_folder() {
    // A HOME that is set but empty counts as unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    return home_of(getpwuid(getuid()));
}

std::filesystem::path expand_user(std::string_view text) {
    if (text.empty()) {
        return ".";
    }
    if (text.front() != '~') {
        return std::filesystem::path(text);
    }
    const std::size_t slash = text.find('/');
    // For "~ann/pics" the slash is at 4: `user` becomes "ann" and `rest` "/pics", keeping its
    // slash so that plain joining works.
    const std::string user(text.substr(1, slash == std::string_view::npos ? text.npos : slash - 1));
    const std::string rest(slash == std::string_view::npos ? std::string_view()
                                                           : text.substr(slash));
    const std::string home =
        user.empty() ? home_folder().string() : home_of(getpwnam(user.c_str()));
    if (home.empty()) {
        return std::filesystem::path(text);
    }
    return std::filesystem::path(home + rest);
}

void create_folder(const std::filesystem::path& folder) {
    try {
        std::filesystem::create_directories(folder);
    } catch (const std::filesystem::filesystem_error& error) {
        throw Error(error.code().message() + ": " + folder.string());
    }
}

}  // namespace brimvane
