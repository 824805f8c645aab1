#include "atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "brimvane/errors.hpp"

namespace brimvane {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_system_error(int error, const fs::path& path) {
    throw Error(std::string(std::strerror(error)) + ": '" + path.string() + "'");
}

// The length of ".{16 hex digits}.tmp", the end of every temporary name.
constexpr std::size_t TEMPORARY_SUFFIX_LENGTH = 21;

// The start of a temporary name for `filename` in `folder`: a dot and as much of the final name
// as fits, so that any name the file system accepts can be written through a temporary file.
std::string temporary_stem(const fs::path& folder, const std::string& filename) {
    const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t limit = name_max > 0 ? static_cast<std::size_t>(name_max) : 255;
    const std::size_t room =
        limit > TEMPORARY_SUFFIX_LENGTH + 1 ? limit - TEMPORARY_SUFFIX_LENGTH - 1 : 0;
    std::string stem = ".";
    stem.append(filename, 0, room);
    return stem;
}

// A file being replaced keeps its permission bits and, where the process may set them, its owner
// and group: a private file stays private. A symbolic link is replaced by a new file of its own,
// which takes nothing from whatever the link points to.
void adopt_mode_and_owner(const fs::path& target, int fd) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    // Owner first: changing it can clear the set-user-ID and set-group-ID bits.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    }
    (void)::fchmod(fd, info.st_mode & 07777);
}

// Closes the descriptor and removes the temporary file unless it was handed over.
class TempFile {
  public:
    explicit TempFile(const fs::path& target) {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        const std::string stem = temporary_stem(folder, target.filename().string());
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                          static_cast<unsigned long long>(random()));
            path_ = folder / (stem + suffix);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                return;
            }
            if (errno != EEXIST) {
                throw_system_error(errno, target);
            }
        }
        throw_system_error(EEXIST, target);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        close_fd();
        if (!released_) {
            ::unlink(path_.c_str());
        }
    }

    void keep_mode_of(const fs::path& target) { adopt_mode_and_owner(target, fd_); }

    void write(std::string_view bytes, bool durable, const fs::path& target) {
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd_, data, left);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw_system_error(errno, target);
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        if (durable && ::fsync(fd_) != 0) {
            throw_system_error(errno, target);
        }
        // close() can report a deferred write error (NFS, full quota): check it.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            throw_system_error(errno, target);
        }
    }

    const fs::path& path() const { return path_; }
    void release() { released_ = true; }

  private:
    void close_fd() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    fs::path path_;
    int fd_ = -1;
    bool released_ = false;
};

// Follows a chain of symbolic links to the path of the file they finally name.
fs::path resolve_links(fs::path path) {
    std::error_code error;
    for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++depth) {
        fs::path target = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

}  // namespace

void write_file_atomic(const fs::path& path, std::string_view bytes, LinkPolicy links,
                       bool durable) {
    const fs::path target = links == LinkPolicy::write_through ? resolve_links(path) : path;
    TempFile temp(target);
    temp.keep_mode_of(target);
    temp.write(bytes, durable, path);
    if (::rename(temp.path().c_str(), target.c_str()) != 0) {
        throw_system_error(errno, path);
    }
    temp.release();
}

bool write_file_exclusive(const fs::path& path, std::string_view bytes) {
    TempFile temp(path);
    temp.write(bytes, false, path);
    if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        temp.release();
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        throw_system_error(errno, path);
    }
    // The file system has no no-replace rename: a hard link also refuses an existing name.
    if (::link(temp.path().c_str(), path.c_str()) == 0) {
        return true;  // the temporary name is removed by TempFile
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
        throw_system_error(errno, path);
    }
    // No hard links either (FAT): create the final name exclusively and write into it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw_system_error(errno, path);
    }
    ::close(fd);
    try {
        write_file_atomic(path, bytes);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    return true;
}

}  // namespace brimvane
