#include "cli.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <utility>

#include "brimvane/constants.hpp"
#include "brimvane/converter.hpp"
#include "brimvane/errors.hpp"
#include "brimvane/kit_settings.hpp"
#include "brimvane/presets.hpp"
#include "brimvane/text.hpp"

namespace brimvane::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* PROG = "brimvane";
constexpr const char* DESCRIPTION = "Generate PNG, ICO, and SVG icon kits from source images.";
constexpr const char* OUTPUT_FOLDER_NAME = "Brimvane Output";

// Copies a table of names into the strings OptionDef::choices holds. The range constructor builds
// each element directly, so it also takes names that convert to std::string only explicitly.
std::vector<std::string> texts_of(const auto& names) {
    return {names.begin(), names.end()};
}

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

// Needs no default, since ParsedArgs::flag reads a switch that was not typed as false.
OptionDef switch_option(std::string flag, std::string dest, std::string help = {}) {
    return OptionDef{.flags = {std::move(flag)},
                     .dest = std::move(dest),
                     .takes_value = false,
                     .default_value = std::nullopt,
                     .choices = {},
                     .help = std::move(help)};
}

// Usage and help list the options in the order added here, after the parser's own help option.
ArgParser make_parser(const fs::path& default_output) {
    ArgParser parser(PROG, DESCRIPTION);
    parser.set_positional("inputs");
    parser.add_option(value_option({"-o", "--output"}, "output", default_output.string()));
    parser.add_option(value_option({"-p", "--preset"}, "preset", std::string(DEFAULT_PRESET_NAME)));
    parser.add_option(value_option({"--sizes"}, "sizes", std::nullopt,
                                   "Comma-separated sizes. Overrides preset."));
    parser.add_option(value_option({"--formats"}, "formats", std::nullopt,
                                   "Comma-separated formats: png,ico,svg. Overrides preset."));
    parser.add_option(value_option({"--name"}, "name", "icon"));
    // The parser accepts whatever the table lists, so naming_mode_from_text must know each of
    // these names; one it did not know would pass parsing and then throw at value() in
    // convert_from_arguments.
    parser.add_option(value_option({"--naming"}, "naming", std::string(to_text(NamingMode::fixed)),
                                   {}, texts_of(NAMING_MODE_NAMES)));
    parser.add_option(value_option({"--fit"}, "fit", std::string(to_text(FitMode::contain)), {},
                                   texts_of(FIT_MODE_NAMES)));
    parser.add_option(value_option({"--background"}, "background", "transparent"));
    parser.add_option(switch_option("--flat", "flat", "Do not organize output by format folders."));
    parser.add_option(switch_option("--no-overwrite", "no_overwrite"));
    return parser;
}

// The current folder's former path when it was removed while the program sits in it (the system
// still names it, marked " (deleted)"); nothing while it exists. Empty when it is gone but its
// path is unknown.
std::optional<std::string> removed_current_folder() {
    std::error_code error;
    (void)fs::current_path(error);
    if (error != std::errc::no_such_file_or_directory) {
        return std::nullopt;
    }
    std::string former = fs::read_symlink("/proc/self/cwd", error).string();
    constexpr std::string_view MARK = " (deleted)";
    if (error || !former.ends_with(MARK)) {
        return std::string();
    }
    former.resize(former.size() - MARK.size());
    return former;
}

// Relative paths lead nowhere once the current folder is removed; absolute ones still work, so
// only a relative path the run would use is refused, naming the folder.
void check_relative_paths(const std::vector<fs::path>& inputs, const fs::path& output_dir) {
    std::vector<fs::path> used = inputs;
    used.push_back(output_dir);
    const auto relative = std::find_if(used.begin(), used.end(),
                                       [](const fs::path& path) { return path.is_relative(); });
    if (relative == used.end()) {
        return;
    }
    if (const std::optional<std::string> former = removed_current_folder()) {
        const std::string folder = former->empty() ? std::string() : " '" + *former + "'";
        throw NotFound("'" + relative->string() + "' is relative to the current folder" + folder +
                       ", which no longer exists.");
    }
}

// The preset named on the command line, matched exactly.
Preset preset_named(const PresetStore& store, const std::string& name) {
    std::optional<Preset> preset = store.find(name);
    if (!preset) {
        throw NotFound("Unknown preset: " + name);
    }
    // `*preset` is not a plain local name, so without std::move the return would copy the preset
    // out of the optional.
    return std::move(*preset);
}

// An override given with empty text counts as absent: the preset's list applies.
std::vector<int> resolve_sizes(const std::optional<std::string>& text, const Preset& preset) {
    if (text && !text->empty()) {
        return parse_sizes(*text);
    }
    return preset.sizes;
}

std::vector<std::string> resolve_formats(const std::optional<std::string>& text,
                                         const Preset& preset) {
    if (text && !text->empty()) {
        return parse_formats(*text);
    }
    return preset.formats;
}

int convert_from_arguments(const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err) {
    const ArgParser parser = build_parser();
    ParsedArgs parsed;
    try {
        parsed = parser.parse(args);
    } catch (const UsageError& problem) {
        err << parser.usage() << parser.prog() << ": error: " << printable(problem.what()) << '\n';
        return 2;
    }
    if (parsed.help_requested()) {
        out << parser.help() << std::flush;
        return 0;
    }

    const PresetStore store(PresetStore::default_path());
    const Preset preset = preset_named(store, parsed.value("preset"));

    KitSettings settings;
    // Empty text names the working directory, shown as "." in the summary.
    settings.output_dir = parsed.value("output").empty() ? "." : parsed.value("output");
    settings.sizes = resolve_sizes(parsed.get("sizes"), preset);
    settings.formats = check_formats(resolve_formats(parsed.get("formats"), preset));
    settings.name = parsed.value("name");
    // The parser accepts only the listed choices.
    settings.naming = naming_mode_from_text(parsed.value("naming")).value();
    settings.fit = fit_mode_from_text(parsed.value("fit")).value();
    settings.background = parsed.value("background");
    settings.overwrite = !parsed.flag("no_overwrite");
    settings.organize_by_format = !parsed.flag("flat");

    const std::vector<fs::path> inputs(parsed.positionals().begin(), parsed.positionals().end());
    check_relative_paths(inputs, settings.output_dir);
    // Flushing every line lets progress show while the batch runs. Messages quote file names,
    // which must neither move the cursor nor forge a line.
    const ProgressSink print_line = [&out](const std::string& message) {
        out << printable(message) << '\n' << std::flush;
    };
    // The settings are the same for every source, so the batch may ask for options early.
    const OptionsFactory options = [&settings](const fs::path& path, int index) {
        return options_for(settings, path, index);
    };
    const auto written = convert_batch(inputs, options, print_line, BatchLookahead::next_source);
    out << "Generated " << written.size() << " file(s) in "
        << printable(settings.output_dir.string()) << '\n'
        << std::flush;
    return 0;
}

}  // namespace

// Without a current folder (it was removed) the default stays relative, and is refused only when
// a run would use it.
ArgParser build_parser() {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    return make_parser(error ? fs::path(OUTPUT_FOLDER_NAME) : current / OUTPUT_FOLDER_NAME);
}

// The usage summary does not show the default output folder, so it needs no working directory.
std::string usage_text() {
    return make_parser(OUTPUT_FOLDER_NAME).usage();
}

// Empty parts are kept, not skipped: "png,,ico" gives three entries with an empty one in the
// middle, and empty text gives a single empty entry.
std::vector<std::string> parse_formats(std::string_view text) {
    std::vector<std::string> formats;
    while (true) {
        const auto comma = text.find(',');
        formats.push_back(to_lower(trim(text.substr(0, comma))));
        // With no comma left, substr has taken the whole rest, so the loop must end before
        // remove_prefix, where npos + 1 would wrap to 0.
        if (comma == std::string_view::npos) {
            return formats;
        }
        text.remove_prefix(comma + 1);
    }
}

// Keeps the order and any repeats of the input: "svg,png,svg" gives three values. The converted
// list is returned only when every id was known; otherwise all unknown ids are named in one
// exception, sorted and without repeats.
std::vector<Format> check_formats(const std::vector<std::string>& formats) {
    std::vector<Format> known;
    std::set<std::string> unsupported;  // std::string orders by byte, i.e. by code point in UTF-8
    for (const auto& id : formats) {
        if (const auto format = format_from_text(id)) {
            known.push_back(*format);
        } else {
            unsupported.insert(id);
        }
    }
    if (unsupported.empty()) {
        return known;
    }
    std::string names;
    for (auto it = unsupported.begin(); it != unsupported.end(); ++it) {
        names += (it == unsupported.begin() ? "" : ", ") + *it;
    }
    throw InvalidValue("Unsupported format(s): " + names);
}

// Keeps exceptions from reaching the caller. Status 1 is returned only by way of a handler, since
// a normal return passes on the 0 or 2 from convert_from_arguments.
int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        return convert_from_arguments(args, out, err);
    } catch (const std::exception& failure) {
        // Messages quote typed text and paths: shown as one line, control characters escaped.
        err << printable(failure.what()) << '\n' << std::flush;
    } catch (...) {
        err << "Unexpected failure." << '\n' << std::flush;
    }
    return 1;
}

}  // namespace brimvane::cli
