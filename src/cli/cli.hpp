#pragma once
// The command line: parses the arguments, resolves the preset, runs the batch, prints progress.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "arg_parser.hpp"
#include "brimvane/choices.hpp"

namespace brimvane::cli {

// Runs the command line on `args` (the process's arguments without the program name).
// Returns the exit status: 0 after a complete run, 1 after a failure, 2 for a usage error.
int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage summary line(s), as printed before a usage error.
std::string usage_text();

// A new parser for the command line's arguments. Reads the current working directory for the
// default output folder ("Brimvane Output" in it, an absolute path).
ArgParser build_parser();

// The --formats text as a format list: split at commas only, each item trimmed and lower-cased,
// order and repeats kept.
std::vector<std::string> parse_formats(std::string_view text);

// The formats a list of ids names, in its order. Throws InvalidValue "Unsupported format(s):
// {names}" when any item is no format id (FORMAT_IDS); {names} are the distinct bad items in
// ascending code-point order, joined by ", ".
std::vector<Format> check_formats(const std::vector<std::string>& formats);

}  // namespace brimvane::cli
