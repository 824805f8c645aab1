/*
 * Reads and writes files whole in binary mode, so bytes pass unchanged, and walks folder trees
 * without throwing when the folder is missing.
 */
#include "file_io.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace brimvane::test {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    // With an error_code, a missing folder or a failed step ends the loop instead of throwing;
    // what was found until then is returned.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) {
            files.push_back(fs::relative(it->path(), folder).string());
        }
    }
    // Directory iteration has no specified order; sorting makes lists comparable.
    std::sort(files.begin(), files.end());
    return files;
}

int count_entries(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

}  // namespace brimvane::test
