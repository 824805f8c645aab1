#include "arg_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace brimvane {

namespace {

constexpr std::size_t TEXT_WIDTH = 78;   // usage and help are laid out for an 80-column terminal
constexpr std::size_t HELP_COLUMN = 24;  // where help texts start in the argument listing

bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// "-5", "-12", "-.5", "-1.25": such arguments are values, not options (the parser has no option
// that looks like a number).
bool looks_like_negative_number(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') {
        return false;
    }
    const std::string rest = arg.substr(1);
    const auto dot = rest.find('.');
    const std::string whole = rest.substr(0, dot);
    if (!std::all_of(whole.begin(), whole.end(), is_digit)) {
        return false;
    }
    if (dot == std::string::npos) {
        return !whole.empty();
    }
    const std::string fraction = rest.substr(dot + 1);
    return !fraction.empty() && std::all_of(fraction.begin(), fraction.end(), is_digit);
}

std::string join(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : separator) + items[i];
    }
    return text;
}

// Lays `words` out in lines of at most TEXT_WIDTH characters. The first line starts with `lead`;
// every line after it is indented by `indent` blanks. A word longer than a line gets a line of
// its own.
std::vector<std::string> wrap(const std::vector<std::string>& words, std::string lead,
                              std::size_t indent) {
    std::vector<std::string> lines;
    std::string line = std::move(lead);
    bool line_has_word = false;
    for (const auto& word : words) {
        if (line_has_word && line.size() + 1 + word.size() > TEXT_WIDTH) {
            lines.push_back(line);
            line = std::string(indent, ' ');
            line_has_word = false;
        }
        if (line_has_word || (!line.empty() && line.back() != ' ')) {
            line += ' ';
        }
        line += word;
        line_has_word = true;
    }
    if (line_has_word) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

// One entry of the argument listing: the invocation, then its help text from HELP_COLUMN on
// (on the next line when the invocation reaches into that column).
std::string listing_entry(const std::string& invocation, const std::string& help) {
    std::string lead = "  " + invocation;
    if (help.empty()) {
        return lead + "\n";
    }
    std::string text;
    if (lead.size() + 2 <= HELP_COLUMN) {
        lead.resize(HELP_COLUMN, ' ');
    } else {
        text = lead + "\n";
        lead = std::string(HELP_COLUMN, ' ');
    }
    for (const auto& line : wrap(split_words(help), lead, HELP_COLUMN)) {
        text += line + "\n";
    }
    return text;
}

}  // namespace

std::optional<std::string> ParsedArgs::get(const std::string& dest) const {
    const auto it = values_.find(dest);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

const std::string& ParsedArgs::value(const std::string& dest) const {
    return values_.at(dest);
}

bool ParsedArgs::flag(const std::string& dest) const {
    const auto it = flags_.find(dest);
    return it != flags_.end() && it->second;
}

ArgParser::ArgParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {
    options_.push_back(OptionDef{.flags = {"-h", "--help"},
                                 .dest = "help",
                                 .takes_value = false,
                                 .default_value = std::nullopt,
                                 .choices = {},
                                 .help = "show this help message and exit"});
}

void ArgParser::add_option(OptionDef def) {
    options_.push_back(std::move(def));
}

void ArgParser::set_positional(std::string dest, std::string help) {
    positional_ = std::move(dest);
    positional_help_ = std::move(help);
}

const OptionDef* ArgParser::find_exact(const std::string& flag) const {
    for (const auto& option : options_) {
        if (std::find(option.flags.begin(), option.flags.end(), flag) != option.flags.end()) {
            return &option;
        }
    }
    return nullptr;
}

// Decides whether `arg` is an option (and which) or a positional value. Throws UsageError for an
// abbreviation that fits several options and for an option nobody knows.
//
// An argument that starts with "-" is an option, with three exceptions that make it a value:
// the lone "-", a negative number ("-5", "-.5") and text containing a blank ("-my icon"), since
// no option name holds one. So "--name -x" is refused (the value is missing), while
// "--sizes -16" and "--name '-my icon'" are accepted; "--name=-x" always works.
std::optional<ArgParser::Match> ArgParser::match_option(const std::string& arg) const {
    if (arg.size() < 2 || arg[0] != '-') {
        return std::nullopt;
    }
    if (const OptionDef* exact = find_exact(arg)) {
        return Match{exact, std::nullopt};
    }
    const auto equals = arg.find('=');
    const std::string head = arg.substr(0, equals);
    std::optional<std::string> attached;
    if (equals != std::string::npos) {
        attached = arg.substr(equals + 1);
        if (const OptionDef* exact = find_exact(head)) {
            return Match{exact, attached};
        }
    }
    if (arg.starts_with("--")) {
        std::vector<std::string> candidates;
        const OptionDef* found = nullptr;
        for (const auto& option : options_) {
            for (const auto& flag : option.flags) {
                if (flag.starts_with("--") && flag.starts_with(head)) {
                    candidates.push_back(flag);
                    found = &option;
                }
            }
        }
        if (candidates.size() > 1) {
            throw UsageError("ambiguous option: " + head + " could match " +
                             join(candidates, ", "));
        }
        if (found != nullptr) {
            return Match{found, attached};
        }
    } else if (const OptionDef* short_option = find_exact(arg.substr(0, 2))) {
        // "-ovalue": the rest of the argument is the value.
        return Match{short_option, arg.substr(2)};
    }
    if (looks_like_negative_number(arg) || arg.find(' ') != std::string::npos) {
        return std::nullopt;
    }
    throw UsageError("unrecognized option: " + arg);
}

// Whether `arg` cannot serve as an option's value: "--", any option, known or not.
bool ArgParser::looks_like_option(const std::string& arg) const {
    if (arg == "--") {
        return true;
    }
    try {
        return match_option(arg).has_value();
    } catch (const UsageError&) {
        return true;
    }
}

ParsedArgs ArgParser::parse(const std::vector<std::string>& args) const {
    ParsedArgs parsed;
    for (const auto& option : options_) {
        if (option.default_value) {
            parsed.values_[option.dest] = *option.default_value;
        }
    }
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended) {
            parsed.positionals_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const auto match = match_option(arg);
        if (!match) {
            parsed.positionals_.push_back(arg);
            continue;
        }
        const OptionDef& option = *match->option;
        const std::string name = display_name(option);
        if (!option.takes_value) {
            if (match->attached) {
                throw UsageError("argument " + name + ": ignored explicit argument '" +
                                 *match->attached + "'");
            }
            if (option.dest == "help") {
                parsed.help_ = true;
                return parsed;
            }
            parsed.flags_[option.dest] = true;
            continue;
        }
        std::string value;
        if (match->attached) {
            value = *match->attached;
        } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
            value = args[++i];
        } else {
            throw UsageError("argument " + name + ": expected one argument");
        }
        if (!option.choices.empty() && std::find(option.choices.begin(), option.choices.end(),
                                                 value) == option.choices.end()) {
            throw UsageError(fmt::format("argument {}: invalid choice: '{}' (choose from '{}')",
                                         name, value, join(option.choices, "', '")));
        }
        parsed.values_[option.dest] = value;
    }
    if (positional_.empty() && !parsed.positionals_.empty()) {
        throw UsageError("unrecognized arguments: " + join(parsed.positionals_, " "));
    }
    if (!positional_.empty() && parsed.positionals_.empty()) {
        throw UsageError("the following arguments are required: " + positional_);
    }
    return parsed;
}

std::string ArgParser::metavar(const OptionDef& def) {
    if (!def.choices.empty()) {
        return "{" + join(def.choices, ",") + "}";
    }
    std::string metavar = def.dest;
    std::transform(metavar.begin(), metavar.end(), metavar.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return metavar;
}

// "-o/--output": how error messages name an option.
std::string ArgParser::display_name(const OptionDef& def) {
    return join(def.flags, "/");
}

std::string ArgParser::usage() const {
    std::vector<std::string> option_parts;
    for (const auto& option : options_) {
        // The usage line names each option by its first (shortest) flag.
        const std::string& flag = option.flags.front();
        option_parts.push_back("[" + (option.takes_value ? flag + " " + metavar(option) : flag) +
                               "]");
    }
    std::vector<std::string> positional_parts;
    if (!positional_.empty()) {
        positional_parts = {positional_, "[" + positional_ + " ...]"};
    }

    const std::string lead = "usage: " + prog_;
    std::vector<std::string> all = option_parts;
    all.insert(all.end(), positional_parts.begin(), positional_parts.end());
    const std::string one_line = lead + " " + join(all, " ");
    if (one_line.size() <= TEXT_WIDTH) {
        return one_line + "\n";
    }
    // Too long for one line: options wrapped under each other, the positional on a line of its
    // own, all aligned after the program name.
    const std::size_t indent = lead.size() + 1;
    std::vector<std::string> lines = wrap(option_parts, lead, indent);
    if (!positional_parts.empty()) {
        for (const auto& line : wrap(positional_parts, std::string(indent, ' '), indent)) {
            lines.push_back(line);
        }
    }
    return join(lines, "\n") + "\n";
}

std::string ArgParser::help() const {
    std::string text = usage();
    if (!description_.empty()) {
        text += "\n" + join(wrap(split_words(description_), "", 0), "\n") + "\n";
    }
    if (!positional_.empty()) {
        text += "\npositional arguments:\n" + listing_entry(positional_, positional_help_);
    }
    text += "\noptions:\n";
    for (const auto& option : options_) {
        std::vector<std::string> forms;
        for (const auto& flag : option.flags) {
            forms.push_back(option.takes_value ? flag + " " + metavar(option) : flag);
        }
        text += listing_entry(join(forms, ", "), option.help);
    }
    return text;
}

}  // namespace brimvane
