// Output placement (folders, numbered names) and the writes that never replace a file by accident.

#include <fmt/format.h>

#include <cctype>
#include <string>
#include <system_error>

#include "atomic_file.hpp"
#include "internal.hpp"
#include "svg_writer.hpp"

namespace brimvane::detail {

namespace fs = std::filesystem;

namespace {

void create_folder(const fs::path& folder) {
    if (folder.empty()) {
        return;  // the working directory
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw Error(fmt::format("Cannot create folder '{}': {}", folder.string(), error.message()));
    }
}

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

fs::path _output_path(const ConversionOptions& options, std::string_view fmt,
                      std::string_view filename) {
    const fs::path folder =
        options.organize_by_format ? options.output_dir / ascii_upper(fmt) : options.output_dir;
    create_folder(folder);
    fs::path candidate = folder / filename;
    if (options.overwrite || !occupied(candidate)) {
        return candidate;
    }
    const auto [stem, suffix] = split_suffix(filename);
    for (unsigned long long n = 2;; ++n) {
        candidate = folder / fmt::format("{}_{}{}", stem, n, suffix);
        if (!occupied(candidate)) {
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

fs::path write_placed(const ConversionOptions& options, std::string_view fmt,
                      std::string_view filename,
                      const std::function<bool(const fs::path&)>& write_at) {
    // A refused name is occupied, so placing again normally picks a later one. The same name can
    // come back if the file that took it vanished again; a file system that keeps saying "free"
    // and "taken" at once must not make us spin forever.
    constexpr int max_same_name = 100;
    fs::path previous;
    int same_name = 0;
    for (;;) {
        fs::path path = _output_path(options, fmt, filename);
        if (write_at(path)) {
            return path;
        }
        same_name = path == previous ? same_name + 1 : 0;
        if (same_name >= max_same_name) {
            throw Error(fmt::format("Cannot create '{}': the name is taken.", path.string()));
        }
        previous = std::move(path);
    }
}

bool _write_svg(std::string_view png, const fs::path& path, int size, bool overwrite) {
    const std::string stem = split_suffix(path.filename().string()).first;
    return write_output(path, svg_document(png, size, stem), overwrite);
}

}  // namespace brimvane::detail
