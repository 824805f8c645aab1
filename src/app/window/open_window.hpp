#pragma once

namespace brimvane {

// Opens the desktop window and runs its event loop until the window is closed; returns the
// process's exit status (0, or 1 when there is no display or the preset file cannot be opened).
// Arguments other than the toolkit's own options are files, listed as sources in the window.
int open_window(int argc, char** argv);

}  // namespace brimvane
