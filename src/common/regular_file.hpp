#pragma once
// The one reader of whole files from outside (sources, the preset file): only a regular file is
// read, a pipe or a device is never opened, and nothing blocks.

#include <cstdint>
#include <filesystem>
#include <string>

namespace brimvane::detail {

struct RegularFile {
    enum class Status {
        read,         // `bytes` holds the whole file
        not_regular,  // a folder, a pipe, a device: nothing was read
        too_large,    // more than the limit: nothing was read
    };
    Status status = Status::not_regular;
    std::string bytes;
    // The size of the file when it was opened (regular files only).
    std::uint64_t size = 0;
};

// Reads the file at `path` whole if it is a regular file of at most `limit` bytes. The path is
// checked before it is opened and the opened file again, in case the path changed in between;
// a file that grows past `limit` while it is read counts as too large, one that shrinks is read
// as it is. A system failure throws std::system_error with the system's error
// (no_such_file_or_directory for a missing file).
RegularFile read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace brimvane::detail
