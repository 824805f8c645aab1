#pragma once
// What a run has made and must not touch again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace brimvane::detail {

// The files a run must never replace: its sources, as they were when it started, and every file
// that an earlier source of the run wrote. A later source's file takes the next numbered name
// instead, so that the run's count always equals the files it leaves on disk.
class RunLedger {
  public:
    // A ledger that protects nothing (a run without sources).
    RunLedger() = default;
    explicit RunLedger(const std::vector<std::filesystem::path>& sources);

    // Whether source `index` (0-based) existed when the run started: only such a source is
    // certain to read the same whenever it is read, as the run never replaces it.
    bool existed_at_start(std::size_t index) const;

    // Whether writing at `path` would replace a source or a file of an earlier source.
    bool is_protected(const std::filesystem::path& path) const;

    // Notes a file the current source wrote; it is protected from the next source on.
    void record_written(const std::filesystem::path& path);
    void start_next_source();

  private:
    // Device and inode number.
    using FileId = std::pair<std::uint64_t, std::uint64_t>;
    void protect(const std::filesystem::path& path);

    std::vector<bool> existed_;
    // Sets, since a batch of hundreds of sources protects thousands of files.
    std::set<FileId> ids_;
    std::set<std::filesystem::path> paths_;
    std::vector<std::filesystem::path> current_source_files_;
};

}  // namespace brimvane::detail
