#pragma once
// Helpers of the fault tests: the built program run black-box in a scratch folder (with a hang
// guard), images made in code, and a strict check that a file the program wrote is complete.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brimvane::faults {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A fresh folder with "home" and "work" inside, removed with everything in it at the end.
class Scratch {
  public:
    Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch();
    const fs::path& root() const { return root_; }
    fs::path home() const { return root_ / "home"; }
    fs::path work() const { return root_ / "work"; }

  private:
    fs::path root_;
};

struct Outcome {
    int status = -1;    // exit status, or -1 when the program did not exit by itself
    bool hung = false;  // killed by the guard after the time allowed
    std::string out;
    std::string err;
};

// Runs the program with `args` in scratch.work(), HOME = scratch.home(). A run that has not
// ended after `guard_seconds` is killed and reported as hung: no test waits forever.
Outcome run_program(const Scratch& scratch, const Args& args, int guard_seconds = 120);

// Runs like run_program, but standard output is a pipe whose reading end is closed before the
// program writes anything (`brimvane ... | head -n 0`).
Outcome run_with_output_closed(const Scratch& scratch, const Args& args);

// Runs like run_program with the program's address space limited to `bytes` (RLIMIT_AS).
Outcome run_with_memory_limit(const Scratch& scratch, const Args& args, std::uint64_t bytes);

// Starts the program like run_program and calls `on_line` with each line of its standard output
// as it arrives; when `on_line` returns true the program is killed with SIGKILL at once.
// Returns whether it was killed (false: it ended first).
bool run_and_kill(const Scratch& scratch, const Args& args,
                  const std::function<bool(const std::string&)>& on_line);

// Image files made in code (libvips), as file bytes: `suffix` picks the format (".png", ".jpg",
// ".gif", ".tif", ".webp"). Noise compresses badly, which makes files of predictable weight.
std::string noise_image(int width, int height, std::string_view suffix, int seed = 1);
// A two-frame animated GIF of noise.
std::string animated_gif(int width, int height);
// A complete PNG file whose header claims `width` x `height` pixels (its data holds one pixel).
std::string png_with_header(std::uint32_t width, std::uint32_t height);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view bytes);

// Every regular file under `folder`, relative to it, sorted; none when it does not exist.
std::vector<std::string> files_under(const fs::path& folder);
// The temporary files of unfinished writes under `folder` (hidden names ending in ".tmp").
std::vector<std::string> temporary_files_under(const fs::path& folder);

// Empty when the PNG, ICO or SVG file at `path` is complete and decodes to the pixel size its
// name promises; otherwise what is wrong with it.
std::string incomplete_reason(const fs::path& path);

}  // namespace brimvane::faults
