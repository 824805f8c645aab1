// Output placement (folders, numbered names) and the writes that never replace a file by accident.

#include "placement.hpp"

#include <fmt/format.h>

#include <cctype>
#include <string>
#include <system_error>

#include "brimvane/errors.hpp"
#include "brimvane/user_paths.hpp"
#include "common/atomic_file.hpp"
#include "common/text.hpp"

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

}  // namespace brimvane::detail
