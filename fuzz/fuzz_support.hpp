#pragma once
// Small helpers shared by the fuzz targets: a scratch folder per process, whole-file writes, and a
// loud stop for a broken property (libFuzzer records the input that caused it).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace brimvane::fuzz {

namespace fs = std::filesystem;

// A folder of this process's own under the system's temporary folder, made on first use.
inline const fs::path& scratch_folder() {
    static const fs::path FOLDER = [] {
        std::string pattern = (fs::temp_directory_path() / "brimvane-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return fs::path(pattern);
    }();
    return FOLDER;
}

inline void write_whole_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

[[noreturn]] inline void broken(std::string_view what) {
    std::fprintf(stderr, "broken property: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void require(bool condition, std::string_view what) {
    if (!condition) {
        broken(what);
    }
}

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
inline bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2;
            c = lead & 0x1fU;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            c = lead & 0x0fU;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            c = lead & 0x07U;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3fU);
        }
        constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < SMALLEST[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace brimvane::fuzz
