#pragma once

namespace brimvane {

// The name of the window program, which the launcher expects beside itself or, once installed,
// in ../libexec/brimvane from its own folder.
inline constexpr const char* WINDOW_PROGRAM = "brimvane-window";

// Chooses the front end: with any argument the command line (its exit status is returned),
// without arguments the desktop window (0 once it is closed). The window lives in a program of its
// own so that command-line runs never load the toolkit's libraries; this process becomes it.
int run(int argc, char** argv);

}  // namespace brimvane
