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
#include <tuple>

#include "brimvane/errors.hpp"
#include "brimvane/os_error.hpp"
#include "common/file_descriptor.hpp"

namespace brimvane {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_system_error(int error, const fs::path& path) {
    throw Error(os_error_text(error) + ": '" + path.string() + "'");
}

// A file that is not complete yet: its name in the folder open as `folder`. Each write holds its
// folder open from creating the temporary file to renaming or removing it, so a folder that is
// renamed or replaced meanwhile changes nothing: the file ends where its temporary was made.
struct UnfinishedFile {
    int folder = -1;
    std::string name;

    bool operator<(const UnfinishedFile& other) const {
        return std::tie(folder, name) < std::tie(other.folder, other.name);
    }
};

// Every unfinished file, for the signal watcher to remove. One lock orders creating, renaming and
// removing these files against that removal: once the watcher holds it, no file is created or
// renamed any more, and every writer waits there until the process ends. Never destroyed: a
// signal may come while the process runs its exit.
struct Unfinished {
    std::mutex lock;
    std::set<UnfinishedFile> files;
};

Unfinished& unfinished() {
    static auto* const UNFINISHED = new Unfinished;
    return *UNFINISHED;
}

// Creates `file`, which must not exist, for writing, and records it as unfinished.
int create_unfinished(const UnfinishedFile& file) {
    Unfinished& all = unfinished();
    const std::lock_guard held(all.lock);
    const int fd =
        ::openat(file.folder, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        all.files.insert(file);
    }
    return fd;
}

// Removes `file` unless `keep`, and forgets it.
void finish_unfinished(const UnfinishedFile& file, bool keep) {
    Unfinished& all = unfinished();
    const std::lock_guard held(all.lock);
    if (!keep) {
        ::unlinkat(file.folder, file.name.c_str(), 0);
    }
    all.files.erase(file);
}

// A signal for the process usually goes to its main thread, which may be the one writing, and
// its handler runs only between system calls: a large file is written in pieces of this size, so
// that the watcher removes the unfinished files while the rest would still be written.
constexpr std::size_t WRITE_PIECE_BYTES = std::size_t{1} << 20;

// The length of ".{16 hex digits}.tmp", the end of every temporary name.
constexpr std::size_t TEMPORARY_SUFFIX_LENGTH = 21;

// The start of a temporary name for `filename` in the open `folder`: a dot and as much of the
// final name as fits, so that any name the file system accepts can be written through a
// temporary file.
std::string temporary_stem(int folder, const std::string& filename) {
    const long name_max = ::fpathconf(folder, _PC_NAME_MAX);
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
void adopt_mode_and_owner(const UnfinishedFile& target, int fd) {
    struct stat info {};
    if (::fstatat(target.folder, target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return;
    }
    // Owner first: changing it can clear the set-user-ID and set-group-ID bits.
    // Where the owner cannot be set, the group may still be; failing that, the file is ours.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
        [[maybe_unused]] const int group_only = ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    }
    (void)::fchmod(fd, info.st_mode & 07777);
}

// The folder of a file to be written, open for the calls relative to it (openat, renameat,
// unlinkat) from the first to the last. Errors name `path`, the file.
class OutputFolder {
  public:
    explicit OutputFolder(const fs::path& path) {
        const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        fd_ = detail::FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd_.is_open()) {
            throw_system_error(errno, path);
        }
    }

    int fd() const { return fd_.get(); }
    // `path`'s entry in this folder.
    UnfinishedFile entry(const fs::path& path) const {
        return {fd_.get(), path.filename().string()};
    }

  private:
    detail::FileDescriptor fd_;
};

// Closes the descriptor and removes the temporary file unless it was handed over.
class TempFile {
  public:
    // A new temporary file in `folder` for `target`, whose path errors name.
    TempFile(const OutputFolder& folder, const fs::path& target) {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        const std::string stem = temporary_stem(folder.fd(), target.filename().string());
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                          static_cast<unsigned long long>(random()));
            file_ = {folder.fd(), stem + suffix};
            fd_ = create_unfinished(file_);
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
        finish_unfinished(file_, released_);
    }

    void keep_mode_of(const UnfinishedFile& target) const { adopt_mode_and_owner(target, fd_); }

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

    // The temporary file's name in its folder.
    const char* name() const { return file_.name.c_str(); }

    // Runs `move_into_place` (a rename or link of the temporary file, returning 0 on success or
    // -1 with errno set) where no signal can remove the file meanwhile. On success the
    // temporary name is no longer removed, and `completed`, when given, is no longer unfinished.
    template <typename Move>
    int move(Move move_into_place, const UnfinishedFile& completed = {}) {
        Unfinished& all = unfinished();
        const std::lock_guard held(all.lock);
        const int result = move_into_place();
        if (result == 0) {
            released_ = true;
            all.files.erase(completed);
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

    UnfinishedFile file_;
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

// Writes `bytes` to a temporary file in `folder` and renames it to `target`, its entry there;
// errors name `path`. When `target` is an unfinished file of ours, it is complete from the rename
// on.
void replace_through_temporary(const OutputFolder& folder, const fs::path& path,
                               const UnfinishedFile& target, std::string_view bytes, bool durable,
                               bool target_unfinished) {
    TempFile temp(folder, path);
    temp.keep_mode_of(target);
    temp.write(bytes, durable, path);
    if (temp.move(
            [&] { return ::renameat(folder.fd(), temp.name(), folder.fd(), target.name.c_str()); },
            target_unfinished ? target : UnfinishedFile()) != 0) {
        throw_system_error(errno, path);
    }
}

}  // namespace

void write_file_atomic(const fs::path& path, std::string_view bytes, LinkPolicy links,
                       bool durable) {
    const fs::path target = links == LinkPolicy::write_through ? resolve_links(path) : path;
    const OutputFolder folder(target);
    replace_through_temporary(folder, path, folder.entry(target), bytes, durable, false);
}

bool write_file_exclusive(const fs::path& path, std::string_view bytes) {
    const OutputFolder folder(path);
    const UnfinishedFile target = folder.entry(path);
    const char* name = target.name.c_str();
    TempFile temp(folder, path);
    temp.write(bytes, false, path);
    if (temp.move([&] {
            return ::renameat2(folder.fd(), temp.name(), folder.fd(), name, RENAME_NOREPLACE);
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
    if (::linkat(folder.fd(), temp.name(), folder.fd(), name, 0) == 0) {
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
    const int fd = create_unfinished(target);
    if (fd < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw_system_error(errno, path);
    }
    ::close(fd);
    try {
        replace_through_temporary(folder, path, target, bytes, false, true);
    } catch (...) {
        finish_unfinished(target, false);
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
    // A full pipe already holds a signal for the watcher: nothing is lost when this one fails.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe, &number, 1);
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
    Unfinished& all = unfinished();
    all.lock.lock();
    for (const UnfinishedFile& file : all.files) {
        ::unlinkat(file.folder, file.name.c_str(), 0);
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
