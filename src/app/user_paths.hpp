#pragma once
// Folder texts typed into the window, turned into paths on disk.

#include <filesystem>
#include <string_view>

namespace brimvane {

// The user's home folder: $HOME, or the password database's entry when it is unset.
std::filesystem::path home_folder();

// A leading ~ (the user's home) or ~name (that user's home) replaced; anything else, and a ~name
// of an unknown user, unchanged. An empty text names the current folder.
std::filesystem::path expand_user(std::string_view text);

// Creates `folder` with its missing parents; an existing folder is no error. Throws Error with the
// system's message and the path.
void create_folder(const std::filesystem::path& folder);

}  // namespace brimvane
