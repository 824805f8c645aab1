#pragma once
// The command line: parses the arguments, resolves the preset, runs the batch, prints progress.

#include <iosfwd>
#include <string>
#include <vector>

namespace brimvane::cli {

// Runs the command line on `args` (the process's arguments without the program name).
// Returns the exit status: 0 after a complete run, 1 after a failure, 2 for a usage error.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage summary line(s), as printed before a usage error.
std::string usage_text();

}  // namespace brimvane::cli
