/*
 * Loads a file into a string under a byte limit. The size from fstat gives an early refusal and
 * the first buffer, but the read loop runs to end of file and its count has the last word. System
 * failures are thrown, while a wrong file type or too many bytes come back as a status.
 */
#include "regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "brimvane/os_error.hpp"
#include "file_descriptor.hpp"

namespace brimvane::detail {

RegularFile read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
    const auto fail = [] { throw std::system_error(os_error_code(errno)); };
    RegularFile file;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        fail();
    }
    if (!S_ISREG(info.st_mode)) {
        return file;
    }
    // Should a pipe take the path's place after stat, O_NONBLOCK keeps open from waiting for a
    // writer.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_open() || ::fstat(fd.get(), &info) != 0) {
        fail();
    }
    if (!S_ISREG(info.st_mode)) {
        return file;
    }
    file.size = static_cast<std::uint64_t>(info.st_size);
    if (file.size > limit) {
        file.status = RegularFile::Status::too_large;
        return file;
    }
    // One byte more than the size, so that the end is seen, or a file that grew since fstat.
    std::string& bytes = file.bytes;
    bytes.resize(static_cast<std::size_t>(file.size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {  // the file grew since fstat
            if (filled > limit) {
                bytes.clear();
                file.status = RegularFile::Status::too_large;
                return file;
            }
            bytes.resize(filled * 2);
        }
        const ssize_t count = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail();
        }
        filled += static_cast<std::size_t>(count);
    }
    // Growth can also end inside a doubled buffer: with size 10 and limit 15, 11 bytes pass, the
    // buffer becomes 22, and an end at 18 is caught only here.
    if (filled > limit) {
        bytes.clear();
        file.status = RegularFile::Status::too_large;
        return file;
    }
    bytes.resize(filled);
    file.status = RegularFile::Status::read;
    return file;
}

}  // namespace brimvane::detail
