#pragma once
// The user's folders and the folders a run writes into: the one home-folder lookup, `~`
// expansion for typed folder texts, and folder creation with a message fit for the user.

#include <filesystem>
#include <string_view>

namespace brimvane {

// The user's home folder: $HOME, or the password database's entry when HOME is unset or empty.
// Throws Error "Cannot determine the home directory." when neither gives one.
std::filesystem::path home_folder();

// A leading ~ (the user's home) or ~name (that user's home) replaced; anything else, and a ~name
// of an unknown user, unchanged. An empty text names the current folder.
std::filesystem::path expand_user(std::string_view text);

// Creates `folder` with its missing parents; an existing folder, and the empty path (the working
// folder), are no error. Throws Error "Cannot create folder '{folder}': {reason}".
void create_folder(const std::filesystem::path& folder);

}  // namespace brimvane
