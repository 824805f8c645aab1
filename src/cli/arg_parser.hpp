#pragma once
// A small command-line argument parser with the rules most command-line tools follow:
// - long options may be shortened to any prefix that fits one option only; an exact name always
//   wins over a prefix, so "--name" never means "--naming";
// - values come as "--opt value", "--opt=value", "-o value", "-ovalue" or "-o=value";
// - an option given twice keeps its last value; switches take no value;
// - options with a list of choices accept only those words, spelled exactly;
// - one positional argument takes one or more values, and positional values may stand anywhere
//   among the options; "--" ends the options, everything after it is positional;
// - "-h"/"--help" is added by the parser itself and stops parsing at once.
// Any problem is reported as a UsageError whose message describes it in one line.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brimvane/errors.hpp"

namespace brimvane {

// A command line that does not fit the parser's grammar. The message names the problem only;
// the front end adds the usage summary and the program name.
class UsageError : public Error {
  public:
    explicit UsageError(const std::string& message) : Error(message) {}
};

struct OptionDef {
    std::vector<std::string> flags;  // "-o" (one dash, one letter) and/or "--output"
    std::string dest;                // the name under which the parsed value is read
    bool takes_value = true;         // false: a switch, on when given
    std::optional<std::string> default_value;
    std::vector<std::string> choices;  // when not empty, the only values accepted
    std::string help;
};

class ParsedArgs {
  public:
    // True when the help option was given; nothing else is then filled in.
    bool help_requested() const { return help_; }
    // The option's value (or its default); nothing when the option was absent without a default.
    std::optional<std::string> get(const std::string& dest) const;
    // The option's value or default; throws std::out_of_range when there is neither.
    const std::string& value(const std::string& dest) const;
    // Whether a switch was given.
    bool flag(const std::string& dest) const;
    // The positional values, in the order typed.
    const std::vector<std::string>& positionals() const { return positionals_; }

  private:
    friend class ArgParser;
    bool help_ = false;
    std::map<std::string, std::string> values_;
    std::map<std::string, bool> flags_;
    std::vector<std::string> positionals_;
};

class ArgParser {
  public:
    ArgParser(std::string prog, std::string description);

    void add_option(OptionDef def);
    // The one positional argument, which takes one or more values.
    void set_positional(std::string dest, std::string help = {});

    // Parses `args` (without the program name). Throws UsageError.
    ParsedArgs parse(const std::vector<std::string>& args) const;

    const std::string& prog() const { return prog_; }
    // Every option, the help option first, then in the order added.
    const std::vector<OptionDef>& options() const { return options_; }
    // The usage summary: "usage: prog ..." wrapped to the terminal width, ending with a line feed.
    std::string usage() const;
    // The full help text: usage, description, then every argument with its help text.
    std::string help() const;

  private:
    struct Match {
        const OptionDef* option;
        std::optional<std::string> attached;  // the value written into the same argument
    };

    std::optional<Match> match_option(const std::string& arg) const;
    bool looks_like_option(const std::string& arg) const;
    const OptionDef* find_exact(const std::string& flag) const;
    static std::string metavar(const OptionDef& def);
    static std::string display_name(const OptionDef& def);

    std::string prog_;
    std::string description_;
    std::vector<OptionDef> options_;  // the help option first, then in the order added
    std::string positional_;
    std::string positional_help_;
};

}  // namespace brimvane
