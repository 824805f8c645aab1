// The window program, started by the launcher when it is given no arguments.
#include "open_window.hpp"

int main(int argc, char** argv) {
    return brimvane::open_window(argc, argv);
}
