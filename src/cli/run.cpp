#include "run.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "brimvane/os_error.hpp"
#include "brimvane/signals.hpp"
#include "brimvane/standard_streams.hpp"
#include "brimvane/text.hpp"
#include "cli.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;

// The window program: beside this executable (the real file, wherever it was started through), as
// in the build tree, or in the private program folder of an installed system
// (bin/../libexec/brimvane). When neither exists, the path beside this executable, so that the
// error names it.
fs::path window_program() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = error ? fs::path() : self.parent_path();
    fs::path beside = folder / WINDOW_PROGRAM;
    fs::path installed = folder.parent_path() / "libexec" / "brimvane" / WINDOW_PROGRAM;
    if (!fs::exists(beside, error) && fs::exists(installed, error)) {
        return installed;
    }
    return beside;
}

int start_window_program(char** argv) {
    const fs::path program = window_program();
    execv(program.c_str(), argv);
    // Only reached when the window program could not be started.
    const int error = errno;
    std::cerr << "brimvane: cannot open the window (" << printable(program.string())
              << "): " << os_error_text(error) << '\n';
    return 1;
}

}  // namespace

int run(int argc, char** argv) {
    // Before anything opens a file: a closed stream must not lend its number to one.
    open_closed_standard_streams();
    if (argc > 1) {
        // Output that goes away (`brimvane *.png | head -n 3`) must not end the conversion: a
        // write to a closed pipe then fails quietly, and the exit status is the conversion's.
        std::signal(SIGPIPE, SIG_IGN);
        // Ctrl-C or a terminating signal leaves no partial file behind.
        end_without_temporaries_on_signals();
        return cli::run_command_line(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                     std::cerr);
    }
    return start_window_program(argv);
}

}  // namespace brimvane
