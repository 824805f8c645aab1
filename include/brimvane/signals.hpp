#pragma once
// How a program of ours ends by a signal: without the temporary files of common/atomic_file.hpp.

namespace brimvane {

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files being written, on every
// thread, and then end the process by that signal with its default action (a shell reports
// 128 + its number). Files already under their final names stay. A signal the process was
// started with ignored stays ignored. Call once, early in the program.
void end_without_temporaries_on_signals();

}  // namespace brimvane
