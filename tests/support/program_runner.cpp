/*
 * Runs a program in a child process inside a scratch folder and reports how it ended and what it
 * wrote. The run functions go through start, which prepares the child between fork and exec, then
 * through a wait that kills a child still running at its deadline. Some leave the child alone
 * until it ends, others step in on a line of its output or on the creation of a file. The latter
 * set up their folder watch before the child starts, so that an early creation is not missed.
 */
#include "program_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "file_io.hpp"

namespace brimvane::test {

namespace {

// The caller has to reap pid and, when out_fd is not -1, close it.
struct Child {
    pid_t pid = -1;
    int out_fd = -1;  // read end of the standard output pipe, when asked for
};

// How the program finds its surroundings, besides its arguments.
struct Surroundings {
    rlim_t address_space = 0;     // when not 0, the limit of its address space (RLIMIT_AS)
    StandardStreams closed = {};  // standard streams closed before it starts
    bool work_removed = false;    // the working folder is removed once the program is in it
};

// fork + exec of the program in `scratch.work()` with HOME replaced. Standard output goes to
// `out_path` or, when empty, into a pipe; standard error goes to `err_path`.
Child start(const Scratch& scratch, const Args& args, const fs::path& out_path,
            const fs::path& err_path, const Surroundings& surroundings = {},
            const char* program = BRIMVANE_EXE) {
    std::vector<std::string> environment = {"HOME=" + scratch.home().string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("HOME=")) {
            environment.emplace_back(*entry);
        }
    }
    std::vector<std::string> texts = {program};
    texts.insert(texts.end(), args.begin(), args.end());
    // argv and envp hold pointers into the strings of texts and environment, so neither vector may
    // change from here until execve.
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    // O_CLOEXEC makes both pipe ends vanish at exec, while the copy that dup2 puts on descriptor 1
    // stays open.
    if (out_path.empty() && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out_fd = out_path.empty()
                               ? pipe_fds[1]
                               : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The output files are opened before chdir, so relative paths still refer to the parent's
        // folder. A failed setup step exits with 126 and a failed execve with 127; _exit keeps the
        // child from flushing stream buffers copied from the parent.
        if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 ||
            ::chdir(scratch.work().c_str()) != 0) {
            ::_exit(126);
        }
        // The limit survives exec. Setting the hard limit too keeps an unprivileged program from
        // raising it again.
        if (surroundings.address_space != 0) {
            const rlimit limit{surroundings.address_space, surroundings.address_space};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(126);
            }
        }
        // rmdir removes only an empty folder, so a work folder with files in it ends the child
        // with 126.
        if (surroundings.work_removed && ::rmdir(scratch.work().c_str()) != 0) {
            ::_exit(126);
        }
        // Closing comes last: a descriptor freed before the opens above would be reused by them,
        // as open takes the lowest free number.
        for (const int fd : {0, 1, 2}) {
            if (surroundings.closed.test(static_cast<std::size_t>(fd))) {
                ::close(fd);
            }
        }
        ::execve(program, argv.data(), envp.data());
        ::_exit(127);
    }
    // While the parent held this write end, reading the pipe would not report end of file after
    // the child ended.
    if (out_path.empty()) {
        ::close(pipe_fds[1]);
    }
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    return {pid, out_path.empty() ? pipe_fds[0] : -1};
}

using Clock = std::chrono::steady_clock;

constexpr int GUARD_SECONDS = 120;

Clock::time_point deadline_in(int seconds) {
    return Clock::now() + std::chrono::seconds(seconds);
}

// Waits for the child, killing it once `deadline` has passed. Returns waitpid's status.
int wait_for_end(pid_t pid, Clock::time_point deadline, bool& hung) {
    int status = 0;
    // waitpid has no timeout, hence the polling every 10 ms. The child is checked before the
    // clock, so one that has already ended is not reported as hung even when the deadline has
    // passed.
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) {
            return status;
        }
        if (Clock::now() > deadline) {
            hung = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// As wait_for_end, but returns the exit status, or -1 when it did not exit by itself.
int wait_with_guard(pid_t pid, Clock::time_point deadline, bool& hung) {
    const int status = wait_for_end(pid, deadline, hung);
    // An exit with 3 gives 3; an end by a signal or by the guard gives -1.
    return !hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with its standard output and error in files.
Outcome run_to_files(const Scratch& scratch, const Args& args, int guard_seconds,
                     const Surroundings& surroundings) {
    const fs::path out_path = scratch.root() / "stdout.txt";
    const fs::path err_path = scratch.root() / "stderr.txt";
    const Child child = start(scratch, args, out_path, err_path, surroundings);
    Outcome outcome;
    outcome.status = wait_with_guard(child.pid, deadline_in(guard_seconds), outcome.hung);
    // The files are read only after the wait, when the program can no longer add to them.
    outcome.out = read_file(out_path);
    outcome.err = read_file(err_path);
    return outcome;
}

}  // namespace

Scratch::Scratch() {
    // Both folders must exist before a run, because the child changes into work() and exits with
    // 126 if it cannot.
    fs::create_directories(home());
    fs::create_directories(work());
}

Outcome run_program(const Scratch& scratch, const Args& args, int guard_seconds) {
    return run_to_files(scratch, args, guard_seconds, {});
}

Outcome run_with_memory_limit(const Scratch& scratch, const Args& args, std::uint64_t bytes) {
    return run_to_files(scratch, args, GUARD_SECONDS, {.address_space = bytes});
}

Outcome run_with_streams_closed(const Scratch& scratch, const Args& args, StandardStreams closed) {
    return run_to_files(scratch, args, GUARD_SECONDS, {.closed = closed});
}

Outcome run_in_removed_folder(const Scratch& scratch, const Args& args) {
    return run_to_files(scratch, args, GUARD_SECONDS, {.work_removed = true});
}

Outcome run_with_output_closed(const Scratch& scratch, const Args& args) {
    const fs::path err_path = scratch.root() / "stderr.txt";
    // The empty output path asks for a pipe. Once its read end is closed, a write by the program
    // raises SIGPIPE or, if that is ignored, fails with EPIPE. The outcome's out is left unset.
    const Child child = start(scratch, args, {}, err_path);
    ::close(child.out_fd);
    Outcome outcome;
    outcome.status = wait_with_guard(child.pid, deadline_in(GUARD_SECONDS), outcome.hung);
    outcome.err = read_file(err_path);
    return outcome;
}

bool run_and_kill(const Scratch& scratch, const Args& args,
                  const std::function<bool(const std::string&)>& on_line) {
    const Child child = start(scratch, args, {}, scratch.root() / "stderr.txt");
    const auto deadline = deadline_in(GUARD_SECONDS);
    std::string pending;
    bool killed = false;
    char buffer[4096];
    while (!killed) {
        // A program that stops writing without ending meets the guard below.
        pollfd ready{child.out_fd, POLLIN, 0};
        // The remaining time is worked out anew in each round, so the deadline bounds the whole
        // run and not each wait for output.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const ssize_t count = ::read(child.out_fd, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        // A read may end anywhere in a line. After "ab\ncd" the callback gets "ab", and "cd" waits
        // for its newline; a last piece without one is not passed on.
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t end = 0;
        while (!killed && (end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (on_line(line)) {
                ::kill(child.pid, SIGKILL);
                killed = true;
            }
        }
    }
    ::close(child.out_fd);
    bool hung = false;
    // The child is reaped after a kill as well as after the end of its output, and in the second
    // case it has until the same deadline to exit.
    wait_with_guard(child.pid, deadline, hung);
    return killed;
}

namespace {

// Calls `act` the moment `child` creates a file whose name contains `name_part` in `folder`
// (watched by `watch`), unless the child ends or the deadline passes first. Returns whether it
// was called.
bool act_on_create(const Child& child, int watch, const std::string& name_part,
                   Clock::time_point deadline, const std::function<void()>& act) {
    // Events are read as they come, so that `act` runs while the file is being written.
    alignas(inotify_event) char buffer[4096];
    // WNOWAIT leaves an ended child unreaped, so the later wait_for_end still gets its status.
    // With WNOHANG, si_pid stays 0 as long as the child runs.
    const auto running = [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                   0 &&
               info.si_pid == 0;
    };
    while (Clock::now() < deadline && running()) {
        pollfd ready{watch, POLLIN, 0};
        // The short timeout returns to the loop condition every 20 ms, so the end of a child that
        // creates no matching file is noticed.
        if (::poll(&ready, 1, 20) <= 0) {
            continue;
        }
        const ssize_t count = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 &&
                std::string_view(event->name).find(name_part) != std::string::npos) {
                act();
                return true;
            }
            // One read can deliver several events, each a header followed by len bytes of name, so
            // the step differs from event to event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

int watch_creations(const fs::path& folder) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The folder must already exist, and the watch reports entries created directly in it, not
    // those in its subfolders.
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) {
        throw std::runtime_error("cannot watch " + folder.string());
    }
    return watch;
}

}  // namespace

Ending run_and_signal_on_create(const Scratch& scratch, const Args& args, const fs::path& folder,
                                const std::string& name_part, int signal, const char* program) {
    const int watch = watch_creations(folder);
    const Child child =
        start(scratch, args, scratch.root() / "stdout.txt", scratch.root() / "stderr.txt", {},
              program != nullptr ? program : BRIMVANE_EXE);
    const auto deadline = deadline_in(GUARD_SECONDS);
    Ending ending;
    ending.signal_sent =
        act_on_create(child, watch, name_part, deadline, [&] { ::kill(child.pid, signal); });
    ::close(watch);
    // The deadline is the one used for the watch, so both phases together share GUARD_SECONDS.
    const int status = wait_for_end(child.pid, deadline, ending.hung);
    if (!ending.hung) {
        // An exit with 3 gives exit_status 3 and end_signal 0; an end by SIGTERM gives -1 and
        // SIGTERM. After a hang both keep their defaults, since the SIGKILL came from the guard.
        ending.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ending.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return ending;
}

Outcome run_and_act_on_create(const Scratch& scratch, const Args& args, const fs::path& folder,
                              const std::string& name_part, const std::function<void()>& act,
                              bool& acted) {
    const int watch = watch_creations(folder);
    const fs::path out_path = scratch.root() / "stdout.txt";
    const fs::path err_path = scratch.root() / "stderr.txt";
    const Child child = start(scratch, args, out_path, err_path);
    const auto deadline = deadline_in(GUARD_SECONDS);
    // The child is not paused while act runs, so the two overlap.
    acted = act_on_create(child, watch, name_part, deadline, act);
    ::close(watch);
    Outcome outcome;
    outcome.status = wait_with_guard(child.pid, deadline, outcome.hung);
    outcome.out = read_file(out_path);
    outcome.err = read_file(err_path);
    return outcome;
}

}  // namespace brimvane::test
