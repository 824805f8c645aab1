#pragma once
// Whole-file reads and writes, and what a folder holds, for checking what a run left on disk.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brimvane::test {

namespace fs = std::filesystem;

// The bytes of `path`; empty when it cannot be read.
std::string read_file(const fs::path& path);
// Creates or truncates `path` and writes `bytes` into it.
void write_file(const fs::path& path, std::string_view bytes);

// Every regular file under `folder`, relative to it, sorted; none when it does not exist.
std::vector<std::string> files_under(const fs::path& folder);
// The number of entries (files and folders, recursively) under `folder`; 0 when it does not exist.
int count_entries(const fs::path& folder);

}  // namespace brimvane::test
