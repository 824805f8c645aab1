#pragma once
// What the readers of written files share: a scratch folder for a tool's output, running a tool
// with its output captured, and whole-file reads and writes. No test framework: the fuzz
// targets use them too.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brimvane::test {

// A folder of its own under the temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    explicit ScratchFolder(std::string_view prefix);
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder(ScratchFolder&&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// What a tool printed on its standard output (its errors are discarded), and how it ended: its
// exit status, or 128 plus the signal that ended it.
struct ToolOutcome {
    int status = 0;
    std::string out;
};

// Runs `arguments` (the first one the program, found on PATH) and waits for it. Throws
// std::system_error when it cannot be started.
ToolOutcome run_tool(const std::vector<std::string>& arguments);

// The bytes of `path`; throws Error when it cannot be read.
std::string whole_file(const std::filesystem::path& path);
// Creates or truncates `path` with `bytes`; throws Error when it cannot be written.
void put_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brimvane::test
