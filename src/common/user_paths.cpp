/*
 * Finds home folders, expands a leading tilde in a path and creates folders. A bare tilde takes
 * HOME first and the password database second, and throws if neither has an answer. A named user
 * is looked up in the database alone, and an unknown one leaves the text as it was.
 */
#include "brimvane/user_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "brimvane/errors.hpp"
#include "brimvane/os_error.hpp"

namespace brimvane {

namespace fs = std::filesystem;

namespace {

// The home folder that the password database gives for the user with `uid`, or for `name` when
// it is given; nothing when it has no entry with a home.
std::optional<std::string> database_home(uid_t uid, const std::string* name = nullptr) {
    // sysconf gives -1 when the system states no size, and a positive one is just a starting
    // guess, hence the loop.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* result = nullptr;
        const int error =
            name != nullptr
                ? ::getpwnam_r(name->c_str(), &entry, buffer.data(), buffer.size(), &result)
                : ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (result == nullptr || result->pw_dir == nullptr || *result->pw_dir == '\0') {
            return std::nullopt;
        }
        // pw_dir points into the local buffer, so the text is copied out before that goes.
        return std::string(result->pw_dir);
    }
}

}  // namespace

fs::path home_folder() {
    // Nothing in the program changes its environment once threads run.
    if (const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe)
        home != nullptr && *home != '\0') {
        return home;
    }
    if (const auto home = database_home(::getuid())) {
        return *home;
    }
    throw Error("Cannot determine the home directory.");
}

fs::path expand_user(std::string_view text) {
    if (text.empty()) {
        return ".";
    }
    if (text.front() != '~') {
        return fs::path(text);
    }
    const std::size_t slash = text.find('/');
    // "~ann/pics" has its slash at 4, giving user "ann" and rest "/pics"; "~" has none, giving two
    // empty strings.
    const std::string user(
        text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
    const std::string rest(slash == std::string_view::npos ? std::string_view()
                                                           : text.substr(slash));
    if (user.empty()) {
        // Joined as strings, because a rest that starts with a slash would count as absolute for
        // the path operator / and replace the home.
        return fs::path(home_folder().string() + rest);
    }
    const std::optional<std::string> home = database_home(0, &user);
    return home ? fs::path(*home + rest) : fs::path(text);
}

void create_folder(const fs::path& folder) {
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    // A folder that already exists leaves the error clear, so repeated calls succeed.
    fs::create_directories(folder, error);
    if (error) {
        throw Error("Cannot create folder '" + folder.string() +
                    "': " + os_error_text(error.value()));
    }
}

}  // namespace brimvane
