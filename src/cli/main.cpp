/*
 * Passes the arguments on unchanged and exits with the status run() returns.
 */
#include "run.hpp"

int main(int argc, char** argv) {
    return brimvane::run(argc, argv);
}
