#pragma once

namespace brimvane {

// Chooses the front end: with any argument the command line (its exit status is returned),
// without arguments the desktop window (0 once it is closed).
int run(int argc, char** argv);

}  // namespace brimvane
