// Output placement (folders, numbered names) and the writes that never replace a file by accident.

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "brimvane/user_paths.hpp"
#include "common/atomic_file.hpp"
#include "internal.hpp"
#include "svg_writer.hpp"

namespace brimvane::detail {

namespace fs = std::filesystem;

namespace {

// Anything at all, a dangling symbolic link included, occupies a name.
bool occupied(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

}  // namespace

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

fs::path output_path(const ConversionOptions& options, Format format, std::string_view filename,
                     const RunLedger& ledger) {
    const fs::path folder = options.organize_by_format
                                ? options.output_dir / ascii_upper(to_text(format))
                                : options.output_dir;
    create_folder(folder);
    fs::path candidate = folder / filename;
    const auto taken = [&ledger](const fs::path& path) {
        return occupied(path) || ledger.is_protected(path);
    };
    if (options.overwrite ? !ledger.is_protected(candidate) : !taken(candidate)) {
        return candidate;
    }
    const auto [stem, suffix] = split_suffix(filename);
    for (unsigned long long n = 2;; ++n) {
        candidate = folder / fmt::format("{}_{}{}", stem, n, suffix);
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

bool write_output(const fs::path& path, std::string_view bytes, bool overwrite) {
    if (overwrite) {
        write_file_atomic(path, bytes);
        return true;
    }
    return write_file_exclusive(path, bytes);
}

fs::path write_placed(const ConversionOptions& options, Format format, std::string_view filename,
                      const WriteAt& write_at, RunLedger& ledger) {
    // A refused name is occupied, so placing again normally picks a later one. The same name can
    // come back if the file that took it vanished again; a file system that keeps saying "free"
    // and "taken" at once must not make us spin forever.
    constexpr int MAX_SAME_NAME = 100;
    fs::path previous;
    int same_name = 0;
    for (;;) {
        fs::path path = output_path(options, format, filename, ledger);
        // A numbered name is only ever taken while free; the plain one is replaced when allowed.
        const bool replace = options.overwrite && path.filename() == fs::path(filename);
        if (write_at(path, replace)) {
            ledger.record_written(path);
            return path;
        }
        same_name = path == previous ? same_name + 1 : 0;
        if (same_name >= MAX_SAME_NAME) {
            throw Error(fmt::format("Cannot create '{}': the name is taken.", path.string()));
        }
        previous = std::move(path);
    }
}

bool write_svg(std::string_view png, const fs::path& path, int size, bool overwrite) {
    const std::string stem = split_suffix(path.filename().string()).first;
    return write_output(path, svg_document(png, size, stem), overwrite);
}

}  // namespace brimvane::detail
