#pragma once
// Scratch folders for tests: each a fresh folder under the system's temporary folder, removed
// with everything in it at the end.

#include <filesystem>
#include <string_view>

namespace brimvane::test {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    // Canonical, so that it compares equal to paths the program resolves itself.
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

  private:
    fs::path path_;
};

}  // namespace brimvane::test
