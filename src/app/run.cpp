#include "run.hpp"

#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"

namespace brimvane {

int run(int argc, char** argv) {
    if (argc > 1) {
        return cli::main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    }
    // The window is not built yet: show how the command line is used.
    std::cerr << cli::usage_text();
    return 2;
}

}  // namespace brimvane
