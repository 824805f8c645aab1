#include "atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "brimvane/errors.hpp"
#include "brimvane/os_error.hpp"

namespace brimvane {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_system_error(int error, const fs::path& path) {
    throw Error(os_error_text(error) + ": '" + path.string() + "'");
}

// Every file that is not complete yet, by path, for the signal watcher to remove. One lock orders
// creating, renaming and removing these files against that removal: once the watcher holds it, no
// file is created or renamed any more, and every writer waits there until the process ends.
// Never destroyed: a signal may come while the process runs its exit.
struct Unfinished {
    std::mutex lock;
    std::set<std::string> paths;
};

Unfinished& unfinished() {
    static auto* const UNFINISHED = new Unfinished;
    return *UNFINISHED;
}

// Creates `path`, which must not exist, for writing, and records it as unfinished.
int create_unfinished(const fs::path& path) {
    Unfinished& files = unfinished();
    const std::lock_guard held(files.lock);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        files.paths.insert(path.string());
    }
    return fd;
}

// Removes `path` unless `keep`, and forgets it.
void finish_unfinished(const fs::path& path, bool keep) {
    Unfinished& files = unfinished();
    const std::lock_guard held(files.lock);
    if (!keep) {
        ::unlink(path.c_str());
    }
    files.paths.erase(path.string());
}

// A signal for the process usually goes to its main thread, which may be the one writing, and
// its handler runs only between system calls: a large file is written in pieces of this size, so
// that the watcher removes the unfinished files while the rest would still be written.
constexpr std::size_t WRITE_PIECE_BYTES = std::size_t{1} << 20;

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
            fd_ = create_unfinished(path_);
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
        finish_unfinished(path_, released_);
    }

    void keep_mode_of(const fs::path& target) const { adopt_mode_and_owner(target, fd_); }

    void write(std::string_view bytes, bool durable, const fs::path& target) {
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd_, data, std::min(left, WRITE_PIECE_BYTES));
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

    // Runs `move_into_place` (a rename or link of the temporary file, returning 0 on success or
    // -1 with errno set) where no signal can remove the file meanwhile. On success the
    // temporary name is no longer removed, and `completed`, when given, is no longer unfinished.
    template <typename Move>
    int move(Move move_into_place, const fs::path& completed = {}) {
        Unfinished& files = unfinished();
        const std::lock_guard held(files.lock);
        const int result = move_into_place();
        if (result == 0) {
            released_ = true;
            files.paths.erase(completed.string());
        }
        return result;
    }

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

// Writes `bytes` to a temporary file and renames it to `target`; errors name `path`. When
// `target` is an unfinished file of ours, it is complete from the rename on.
void replace_through_temporary(const fs::path& path, const fs::path& target, std::string_view bytes,
                               bool durable, bool target_unfinished) {
    TempFile temp(target);
    temp.keep_mode_of(target);
    temp.write(bytes, durable, path);
    if (temp.move([&] { return ::rename(temp.path().c_str(), target.c_str()); },
                  target_unfinished ? target : fs::path()) != 0) {
        throw_system_error(errno, path);
    }
}

}  // namespace

void write_file_atomic(const fs::path& path, std::string_view bytes, LinkPolicy links,
                       bool durable) {
    const fs::path target = links == LinkPolicy::write_through ? resolve_links(path) : path;
    replace_through_temporary(path, target, bytes, durable, false);
}

bool write_file_exclusive(const fs::path& path, std::string_view bytes) {
    TempFile temp(path);
    temp.write(bytes, false, path);
    if (temp.move([&] {
            return ::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, path.c_str(),
                               RENAME_NOREPLACE);
        }) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        throw_system_error(errno, path);
    }
    // The file system has no no-replace rename: a hard link also refuses an existing name. The
    // temporary name is removed by TempFile all the same.
    if (::link(temp.path().c_str(), path.c_str()) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
        throw_system_error(errno, path);
    }
    // No hard links either (FAT): create the final name exclusively, then replace it atomically.
    // Until then it is as unfinished as a temporary file.
    const int fd = create_unfinished(path);
    if (fd < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw_system_error(errno, path);
    }
    ::close(fd);
    try {
        replace_through_temporary(path, path, bytes, false, true);
    } catch (...) {
        finish_unfinished(path, false);
        throw;
    }
    return true;
}

namespace {

constexpr std::array TERMINATION_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// The writing end of the pipe on which the handler passes a signal to the watcher.
int signal_pipe = -1;

// Only what is safe in a signal handler: the watcher thread does the rest.
void pass_signal_on(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    (void)::write(signal_pipe, &number, 1);
    errno = saved;
}

// Waits for the first signal, removes the unfinished files and ends the process by that signal.
// It keeps the lock, so writers on other threads neither create nor rename a file meanwhile.
[[noreturn]] void remove_unfinished_on_signal(int signals_in) {
    unsigned char number = 0;
    ssize_t got = 0;
    while ((got = ::read(signals_in, &number, 1)) != 1) {
        if (got == 0 || errno != EINTR) {
            // Cannot happen (the writing end stays open); the signals then go unnoticed.
            for (;;) {
                ::pause();
            }
        }
    }
    Unfinished& files = unfinished();
    files.lock.lock();
    for (const std::string& path : files.paths) {
        ::unlink(path.c_str());
    }
    ::signal(number, SIG_DFL);
    ::raise(number);
    ::_exit(128 + number);
}

}  // namespace

void end_without_temporaries_on_signals() {
    int fds[2] = {-1, -1};
    if (signal_pipe >= 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    // A full pipe already holds a signal for the watcher.
    (void)::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    try {
        std::thread(remove_unfinished_on_signal, fds[0]).detach();
    } catch (const std::system_error&) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;  // the signals keep their default action
    }
    signal_pipe = fds[1];
    struct sigaction action {};
    action.sa_handler = pass_signal_on;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : TERMINATION_SIGNALS) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            ::sigaction(signal, &action, nullptr);
        }
    }
}

}  // namespace brimvane
