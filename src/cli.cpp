/*
 * Turns command-line arguments into one batch conversion and an exit status. The parsed arguments
 * name a preset, and typed sizes or formats take the place of that preset's lists. The outcome is
 * fixed in one settings struct, which a factory reads to build the options for each source while
 * the batch runs. A usage error is answered right after parsing with status 2, while other
 * exceptions travel up to the outermost function and become status 1.
 */
#include "cli.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <utility>

#include "converter.hpp"
#include "errors.hpp"
#include "presets.hpp"
#include "text.hpp"

namespace brimvane::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* PROG = "brimvane";
constexpr const char* DESCRIPTION = "Generate PNG, ICO, and SVG icon kits from source images.";
constexpr const char* DEFAULT_PRESET = "Full Development Pack";
constexpr const char* OUTPUT_FOLDER_NAME = "Brimvane Output";
// Ids are compared exactly, so they stand here in lower case, the form parse_formats gives typed
// text: "PNG" is accepted because it arrives as "png".
const std::set<std::string> FORMAT_IDS = {"png", "ico", "svg"};

// An empty `choices` lets the parser take any text. A default of std::nullopt leaves the option
// out of the parsed values unless it is typed, which is how an absent override is told from a
// given one.
OptionDef value_option(std::vector<std::string> flags, std::string dest,
                       std::optional<std::string> default_value, std::string help = {},
                       std::vector<std::string> choices = {}) {
    return OptionDef{.flags = std::move(flags),
                     .dest = std::move(dest),
                     .takes_value = true,
                     .default_value = std::move(default_value),
                     .choices = std::move(choices),
                     .help = std::move(help)};
}

OptionDef switch_option(std::string flag, std::string dest, std::string help = {}) {
    return OptionDef{.flags = {std::move(flag)},
                     .dest = std::move(dest),
                     .takes_value = false,
                     .default_value = std::nullopt,
                     .choices = {},
                     .help = std::move(help)};
}

// The dest strings are the keys run reads back, so both must change together: ParsedArgs::value
// throws std::out_of_range for a key with neither value nor default. A new long option can also
// make an abbreviation ambiguous: "--no" fits only "--no-overwrite", but "--na" fits both "--name"
// and "--naming" and is refused.
ArgParser make_parser(const fs::path& default_output) {
    ArgParser parser(PROG, DESCRIPTION);
    parser.set_positional("inputs");
    parser.add_option(value_option({"-o", "--output"}, "output", default_output.string()));
    parser.add_option(value_option({"-p", "--preset"}, "preset", DEFAULT_PRESET));
    parser.add_option(value_option({"--sizes"}, "sizes", std::nullopt,
                                   "Comma-separated sizes. Overrides preset."));
    parser.add_option(value_option({"--formats"}, "formats", std::nullopt,
                                   "Comma-separated formats: png,ico,svg. Overrides preset."));
    parser.add_option(value_option({"--name"}, "name", "icon"));
    parser.add_option(
        value_option({"--naming"}, "naming", "fixed", {}, {"fixed", "source", "sequence"}));
    parser.add_option(
        value_option({"--fit"}, "fit", "contain", {}, {"contain", "cover", "stretch"}));
    parser.add_option(value_option({"--background"}, "background", "transparent"));
    parser.add_option(switch_option("--flat", "flat", "Do not organize output by format folders."));
    parser.add_option(switch_option("--no-overwrite", "no_overwrite"));
    return parser;
}

// Error messages reach the user as exactly one line, also when they quote typed text that holds
// a line break. Blanks are part of the message (a path may start or end with one).
std::string one_line(std::string_view message) {
    const auto is_line_break = [](char c) {
        return c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    // Breaks at the ends are dropped before the inner ones become blanks, so "bad value\n" ends
    // without a trailing blank.
    while (!message.empty() && is_line_break(message.back())) {
        message.remove_suffix(1);
    }
    while (!message.empty() && is_line_break(message.front())) {
        message.remove_prefix(1);
    }
    std::string line(message);
    std::replace_if(line.begin(), line.end(), is_line_break, ' ');
    return line;
}

// The preset named on the command line, matched exactly.
Preset _load_preset(const PresetStore& store, const std::string& name) {
    try {
        return store.get(name);
    } catch (const NotFound&) {
        throw NotFound("Unknown preset: " + name);
    }
}

// An override given with empty text counts as absent: the preset's list applies.
std::vector<int> resolve_sizes(const std::optional<std::string>& text, const Preset& preset) {
    if (text && !text->empty()) {
        return parse_sizes(*text);
    }
    return preset.sizes;
}

// Only truly empty text falls back to the preset. A lone comma is an override with two empty
// entries, which check_formats then rejects.
std::vector<std::string> resolve_formats(const std::optional<std::string>& text,
                                         const Preset& preset) {
    if (text && !text->empty()) {
        return parse_formats(*text);
    }
    return preset.formats;
}

// Everything of one run that the options factory needs, fixed before the batch starts.
struct RunSettings {
    fs::path output;
    std::vector<int> sizes;
    std::vector<std::string> formats;
    std::string name;
    std::string naming;
    std::string fit;
    std::string background;
    bool overwrite = true;
    bool organize_by_format = true;
};

// The returned function keeps a reference, not a copy: `settings` must outlive it and stay
// unchanged while the batch uses it. In run both are locals, with the settings declared first.
OptionsFactory options_factory(const RunSettings& settings) {
    return [&settings](const fs::path& path, int index) {
        ConversionOptions options;
        options.output_dir = settings.output;
        // The only option that depends on the source; the others are the same for the whole batch.
        options.base_name = base_name_for(settings.naming, settings.name, path, index);
        options.sizes = settings.sizes;
        options.formats = settings.formats;
        options.fit_mode = settings.fit;
        options.background = settings.background;
        options.overwrite = settings.overwrite;
        options.organize_by_format = settings.organize_by_format;
        return options;
    };
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const ArgParser parser = build_parser();
    ParsedArgs parsed;
    try {
        parsed = parser.parse(args);
    } catch (const UsageError& problem) {
        err << parser.usage() << parser.prog() << ": error: " << one_line(problem.what()) << '\n';
        return 2;
    }
    // Answered before the preset store is opened, so help does not depend on the presets. The
    // parser stops at the help option before it checks for inputs, so the positionals may be empty
    // here.
    if (parsed.help_requested()) {
        out << parser.help() << std::flush;
        return 0;
    }

    const PresetStore store(PresetStore::default_path());
    const Preset preset = _load_preset(store, parsed.value("preset"));

    RunSettings settings;
    // Empty text names the working directory, shown as "." in the summary.
    settings.output = parsed.value("output").empty() ? "." : parsed.value("output");
    settings.sizes = resolve_sizes(parsed.get("sizes"), preset);
    settings.formats = resolve_formats(parsed.get("formats"), preset);
    // Checks the final list, so ids from the preset are covered as well, and does so before
    // convert_batch, so a bad id stops the run before any source is converted.
    check_formats(settings.formats);
    settings.name = parsed.value("name");
    settings.naming = parsed.value("naming");
    settings.fit = parsed.value("fit");
    settings.background = parsed.value("background");
    settings.overwrite = !parsed.flag("no_overwrite");
    settings.organize_by_format = !parsed.flag("flat");

    const std::vector<fs::path> inputs(parsed.positionals().begin(), parsed.positionals().end());
    // Flushing every line lets progress show while the batch runs.
    const ProgressSink print_line = [&out](const std::string& message) {
        out << message << '\n' << std::flush;
    };
    const OptionsFactory options = options_factory(settings);
    const auto written = convert_batch(inputs, options, print_line, BatchLookahead::next_source);
    out << "Generated " << written.size() << " file(s) in " << settings.output.string() << '\n'
        << std::flush;
    return 0;
}

}  // namespace

ArgParser build_parser() {
    return make_parser(fs::current_path() / OUTPUT_FOLDER_NAME);
}

// The usage summary does not show the default output folder, so it needs no working directory.
std::string usage_text() {
    return make_parser(OUTPUT_FOLDER_NAME).usage();
}

// Splits at commas and keeps empty parts. For "PNG, svg" the comma is at 3: the first part gives
// "png", four characters are dropped, and the rest gives "svg".
std::vector<std::string> parse_formats(std::string_view text) {
    std::vector<std::string> formats;
    while (true) {
        const auto comma = text.find(',');
        formats.push_back(to_lower(trim(text.substr(0, comma))));
        // Must return before the remove_prefix below: npos + 1 wraps to 0, which would remove
        // nothing and repeat the last part forever.
        if (comma == std::string_view::npos) {
            return formats;
        }
        text.remove_prefix(comma + 1);
    }
}

// Gathers every unknown id before throwing, so one message names them all. The set sorts them and
// drops repeats: "gif,bmp,gif" is reported as "bmp, gif".
void check_formats(const std::vector<std::string>& formats) {
    std::set<std::string> unsupported;  // std::string orders by byte, i.e. by code point in UTF-8
    for (const auto& format : formats) {
        if (!FORMAT_IDS.contains(format)) {
            unsupported.insert(format);
        }
    }
    if (unsupported.empty()) {
        return;
    }
    std::string names;
    for (auto it = unsupported.begin(); it != unsupported.end(); ++it) {
        names += (it == unsupported.begin() ? "" : ", ") + *it;
    }
    throw InvalidValue("Unsupported format(s): " + names);
}

// Progress lines already written stay on `out` when the batch fails midway; the message on `err`
// and status 1 tell of the failure.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        return run(args, out, err);
    } catch (const std::exception& failure) {
        err << one_line(failure.what()) << '\n' << std::flush;
    } catch (...) {
        err << "Unexpected failure." << '\n' << std::flush;
    }
    return 1;
}

}  // namespace brimvane::cli
