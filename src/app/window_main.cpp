// The window program, started by the launcher when it is given no arguments.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "sources/source_preview.hpp"
#include "window/open_window.hpp"

int main(int argc, char** argv) {
    const int status = brimvane::open_window(argc, argv);
    // A preview decode that the closed window stopped may still be inside the image library for
    // a moment: the program ends now, without waiting for it and without tearing down what it
    // may still touch.
    if (brimvane::SourcePreview::decodes_running() > 0) {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
