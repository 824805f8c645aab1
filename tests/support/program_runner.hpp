#pragma once
// The built program run black-box: in a scratch working folder with a scratch HOME, its output
// streams captured, and a hang guard so that no test waits forever.

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace brimvane::test {

using Args = std::vector<std::string>;

// A fresh folder with "home" and "work" inside, removed with everything in it at the end.
class Scratch {
  public:
    Scratch();
    const fs::path& root() const { return dir_.path(); }
    fs::path home() const { return root() / "home"; }
    fs::path work() const { return root() / "work"; }

  private:
    TempDir dir_;
};

struct Outcome {
    int status = -1;    // exit status, or -1 when the program did not exit by itself
    bool hung = false;  // killed by the guard after the time allowed
    std::string out;
    std::string err;
};

// Runs the program with `args` in scratch.work(), HOME = scratch.home(). A run that has not
// ended after `guard_seconds` is killed and reported as hung.
Outcome run_program(const Scratch& scratch, const Args& args, int guard_seconds = 120);

// Runs like run_program, but standard output is a pipe whose reading end is closed before the
// program writes anything (`brimvane ... | head -n 0`).
Outcome run_with_output_closed(const Scratch& scratch, const Args& args);

// Runs like run_program with the program's address space limited to `bytes` (RLIMIT_AS).
Outcome run_with_memory_limit(const Scratch& scratch, const Args& args, std::uint64_t bytes);

// Which of the standard streams (0 input, 1 output, 2 error) a run starts with.
using StandardStreams = std::bitset<3>;

// Runs like run_program with the `closed` standard streams closed, as a daemon or a cron job may
// start it; what the program writes to a closed stream is not captured.
Outcome run_with_streams_closed(const Scratch& scratch, const Args& args, StandardStreams closed);

// Runs like run_program, but scratch.work() (which must be empty) is removed once the program's
// working folder is there: the program starts in a folder that no longer exists.
Outcome run_in_removed_folder(const Scratch& scratch, const Args& args);

// Starts the program like run_program and calls `on_line` with each line of its standard output
// as it arrives; when `on_line` returns true the program is killed with SIGKILL at once.
// Returns whether it was killed (false: it ended first).
bool run_and_kill(const Scratch& scratch, const Args& args,
                  const std::function<bool(const std::string&)>& on_line);

// How a program that was sent a signal ended.
struct Ending {
    bool signal_sent = false;  // false: it ended before the file appeared
    bool hung = false;         // killed by the guard
    int exit_status = -1;      // when it exited by itself
    int end_signal = 0;        // when a signal ended it
};

// Starts `program` (the command line unless given) like run_program and sends it `signal` the
// moment it creates a file whose name contains `name_part` in `folder`, which must exist.
Ending run_and_signal_on_create(const Scratch& scratch, const Args& args, const fs::path& folder,
                                const std::string& name_part, int signal,
                                const char* program = nullptr);

// Starts the program like run_program and calls `act` the moment it creates a file whose name
// contains `name_part` in `folder`, which must exist; `acted` tells whether that happened
// before it ended.
Outcome run_and_act_on_create(const Scratch& scratch, const Args& args, const fs::path& folder,
                              const std::string& name_part, const std::function<void()>& act,
                              bool& acted);

}  // namespace brimvane::test
