#pragma once
// Whole-file writes that never leave a half-written file under the final name: the bytes go to a
// temporary file in the same folder, which is then renamed into place, both relative to one open
// descriptor of that folder (a folder renamed or replaced meanwhile still gets the file where its
// temporary was made, and keeps no temporary). On any failure the
// temporary file is removed and an Error with the system's message (and the path) is thrown; a
// process that is told to end removes the temporary files it is writing (brimvane/signals.hpp).

#include <filesystem>
#include <string_view>

namespace brimvane {

enum class LinkPolicy {
    replace_link,  // a symbolic link at the target is replaced by the new file
    write_through  // the file a symbolic link points to is replaced; the link stays
};

// Creates or replaces `path` with `bytes`. With `durable`, data is flushed to disk before the
// rename.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       LinkPolicy links = LinkPolicy::replace_link, bool durable = false);

// Creates `path` with `bytes` only if nothing exists there. Returns false (and writes nothing)
// when something does, even if it appeared a moment ago: an existing file is never replaced.
bool write_file_exclusive(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brimvane
