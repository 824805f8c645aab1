/*
 * Starts external tools and reads or writes whole files for the code that checks written output.
 * run_tool gives the child a Pipe as its standard output, drains that pipe to its end and then
 * collects the exit status, in that order. ScratchFolder and Pipe hold their folder and
 * descriptors for the life of the object, so an exception on the way also releases them.
 */
#include "reader_tools.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "brimvane/errors.hpp"

namespace brimvane::test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X's inside `pattern` itself, so the real name is known only after
    // the call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

// The tool's output pipe, closed on every way out.
class Pipe {
  public:
    Pipe() {
        // Close-on-exec keeps both original ends out of the tool; the copy that dup2 puts on its
        // standard output lacks the flag and survives.
        if (::pipe2(ends_.data(), O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    Pipe(Pipe&&) = delete;
    Pipe& operator=(Pipe&&) = delete;
    ~Pipe() {
        close_write();
        ::close(ends_[0]);
    }
    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void close_write() {
        if (ends_[1] >= 0) {
            ::close(ends_[1]);
            // Marks the end as closed, so that the destructor does not close a number that may
            // have been reused since.
            ends_[1] = -1;
        }
    }

  private:
    std::array<int, 2> ends_{-1, -1};
};

// Everything the tool writes until it closes its output. libFuzzer's timeout alarm may
// interrupt the reads.
std::string read_all(int fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return text;
        }
    }
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot wait for a tool");
        }
    }
    // A tool ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ToolOutcome run_tool(const std::vector<std::string>& arguments) {
    // argv needs writable, null-terminated strings, which this copy provides until the spawn is
    // done.
    std::vector<std::string> owned = arguments;
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    Pipe output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number, so errno is not consulted.
    if (spawned != 0) {
        throw std::system_error(spawned, std::generic_category(), "cannot run " + arguments[0]);
    }
    // While the parent holds a write end, read_all would never see the end of the output.
    output.close_write();
    ToolOutcome outcome;
    // Reading comes before waiting: a tool that fills the pipe blocks until somebody reads, and
    // would never exit.
    outcome.out = read_all(output.read_end());
    outcome.status = wait_for(pid);
    return outcome;
}

std::string whole_file(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    std::string bytes(error ? 0 : size, '\0');
    // An empty file passes, since a read of zero bytes succeeds.
    if (error || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw Error("cannot read " + path.string());
    }
    return bytes;
}

void put_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The flush brings out a failed write here, where it can still be reported.
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush()) {
        throw Error("cannot write " + path.string());
    }
}

}  // namespace brimvane::test
