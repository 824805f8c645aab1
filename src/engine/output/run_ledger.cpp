#include "run_ledger.hpp"

#include <sys/stat.h>

#include <system_error>

namespace brimvane::detail {

namespace fs = std::filesystem;

RunLedger::RunLedger(const std::vector<fs::path>& sources) {
    for (const fs::path& source : sources) {
        std::error_code error;
        const bool exists = fs::exists(fs::status(source, error));
        existed_.push_back(exists);
        // A source that is not there yet may well be one of the run's own files (see
        // existed_at_start); writing it is what lets it be read.
        if (exists) {
            protect(source);
        }
    }
}

bool RunLedger::existed_at_start(std::size_t index) const {
    return index < existed_.size() && existed_[index];
}

void RunLedger::protect(const fs::path& path) {
    // Both the path and the file it names: a symbolic link, a hard link or another spelling of
    // the folder reaches the same file.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        ids_.insert({info.st_dev, info.st_ino});
    }
    if (::lstat(path.c_str(), &info) == 0) {
        ids_.insert({info.st_dev, info.st_ino});
    }
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
    paths_.insert(error ? fs::absolute(path, error).lexically_normal() : canonical);
}

bool RunLedger::is_protected(const fs::path& path) const {
    if (ids_.empty() && paths_.empty()) {
        return false;
    }
    const auto known = [this](const struct stat& info) {
        return ids_.contains(FileId{info.st_dev, info.st_ino});
    };
    struct stat info {};
    if ((::stat(path.c_str(), &info) == 0 && known(info)) ||
        (::lstat(path.c_str(), &info) == 0 && known(info))) {
        return true;
    }
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
    return !error && paths_.contains(canonical);
}

void RunLedger::record_written(const fs::path& path) {
    current_source_files_.push_back(path);
}

void RunLedger::start_next_source() {
    for (const fs::path& path : current_source_files_) {
        protect(path);
    }
    current_source_files_.clear();
}

}  // namespace brimvane::detail
