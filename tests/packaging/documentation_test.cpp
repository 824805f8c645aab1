// The manual page, the bash completion and the README follow the command line's parser: every
// option and every choice it knows is documented and offered, so a new option cannot ship without
// them. The completion also runs in bash on a scratch home and folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brimvane/choices.hpp"
#include "brimvane/version.hpp"
#include "cli/arg_parser.hpp"
#include "cli/cli.hpp"
#include "file_io.hpp"
#include "program_runner.hpp"
#include "temp_dir.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// In roff source a hyphen that must print as typed is written "\-".
std::string roff(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return escaped;
}

// Whether `word` stands in `line` on its own, not as the start of a longer option or word.
bool has_word(const std::string& line, const std::string& word) {
    for (auto at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
        const auto end = at + word.size();
        const bool whole =
            end == line.size() || !(std::isalnum(static_cast<unsigned char>(line[end])) ||
                                    line[end] == '\\' || line[end] == '-');
        if (whole) {
            return true;
        }
    }
    return false;
}

// The items of the page's OPTIONS section: each tag line (after ".TP") with the lines up to the
// next item.
struct Item {
    std::string tag;
    std::string body;
};

std::vector<Item> option_items(const std::string& page) {
    const auto begin = page.find("\n.SH OPTIONS\n");
    const auto end = page.find("\n.SH ", begin + 1);
    std::istringstream section(page.substr(begin, end - begin));
    std::vector<Item> items;
    std::string line;
    bool tag_next = false;
    while (std::getline(section, line)) {
        if (line == ".TP") {
            tag_next = true;
        } else if (tag_next) {
            items.push_back({line, {}});
            tag_next = false;
        } else if (!items.empty()) {
            items.back().body += line + '\n';
        }
    }
    return items;
}

TEST(ManualPage, EveryOptionHasAnItemWithItsChoicesAndDefault) {
    const std::string page = test::read_file(BRIMVANE_MANUAL_PAGE);
    ASSERT_NE(page, "") << "cannot read " << BRIMVANE_MANUAL_PAGE;
    const std::vector<Item> items = option_items(page);
    const ArgParser parser = cli::build_parser();
    for (const OptionDef& option : parser.options()) {
        const auto item = std::find_if(items.begin(), items.end(), [&](const Item& candidate) {
            return std::all_of(option.flags.begin(), option.flags.end(), [&](const auto& flag) {
                return has_word(candidate.tag, roff(flag));
            });
        });
        ASSERT_TRUE(item != items.end()) << "no item for " << option.flags.back();
        for (const std::string& choice : option.choices) {
            EXPECT_TRUE(has_word(item->tag, choice)) << option.flags.back() << ' ' << choice;
        }
        if (option.dest != "help") {
            EXPECT_NE(item->body.find("Default:"), std::string::npos) << option.flags.back();
        }
    }
}

// Every format id is named where the formats are listed: the page's --formats item, its preset
// file rules and its FILES section, the README's --formats row, and the completion.
TEST(Documentation, NamesEveryFormat) {
    const std::string page = test::read_file(BRIMVANE_MANUAL_PAGE);
    const std::string readme = test::read_file(BRIMVANE_README);
    const std::vector<Item> items = option_items(page);
    const auto formats_item = std::find_if(items.begin(), items.end(), [](const Item& item) {
        return has_word(item.tag, roff("--formats"));
    });
    ASSERT_TRUE(formats_item != items.end());
    const auto presets = page.find("\n.SH PRESETS\n");
    const std::string preset_rules =
        page.substr(presets, page.find("\n.SH ", presets + 1) - presets);
    const auto readme_row = readme.find("| `--formats` |");
    ASSERT_NE(readme_row, std::string::npos);
    const std::string row = readme.substr(readme_row, readme.find('\n', readme_row) - readme_row);
    for (const std::string_view id : FORMAT_IDS) {
        const std::string word(id);
        EXPECT_TRUE(has_word(formats_item->body, word)) << word;
        EXPECT_TRUE(has_word(preset_rules, word)) << word;
        EXPECT_NE(row.find("`" + word + "`"), std::string::npos) << word;
    }
    // The ICNS file has its entry among the files.
    EXPECT_NE(page.find(".IB output /ICNS/ name .icns"), std::string::npos);
}

// An option the README names on its own (`--fit`, or a prefix such as `--pre`) is one the
// parser knows: the README promises nothing the usage text does not list.
TEST(Readme, NamesOnlyOptionsTheParserKnows) {
    const std::string readme = test::read_file(BRIMVANE_README);
    ASSERT_NE(readme, "") << "cannot read " << BRIMVANE_README;
    const ArgParser parser = cli::build_parser();
    int named = 0;
    for (auto at = readme.find("`--"); at != std::string::npos; at = readme.find("`--", at + 1)) {
        auto end = at + 3;
        while (end < readme.size() &&
               (std::isalnum(static_cast<unsigned char>(readme[end])) || readme[end] == '-')) {
            ++end;
        }
        const std::string option = readme.substr(at + 1, end - at - 1);
        ++named;
        const bool known =
            std::any_of(parser.options().begin(), parser.options().end(), [&](const auto& def) {
                return std::any_of(
                    def.flags.begin(), def.flags.end(),
                    [&](const std::string& flag) { return flag.starts_with(option); });
            });
        EXPECT_TRUE(known) << option;
    }
    EXPECT_GT(named, 10);
}

// The README's first command makes a kit of the sample logo the repository ships and prints what
// the README shows, but for the folder of the clone.
TEST(Readme, KitExampleWorksAsWrittenOnTheShippedSample) {
    const std::string readme = test::read_file(BRIMVANE_README);
    EXPECT_NE(readme.find(R"(make run ARGS="samples/logo.png -p 'Web Pack'")"), std::string::npos);
    const std::string opening = "```\nProcessing logo.png...\n";
    const auto start = readme.find(opening);
    ASSERT_NE(start, std::string::npos);
    const auto end = readme.find("```", start + opening.size());
    const std::string shown = readme.substr(start + 4, end - start - 4);

    const test::Scratch scratch;
    fs::create_directories(scratch.work() / "samples");
    fs::copy_file(BRIMVANE_SAMPLE_LOGO, scratch.work() / "samples" / "logo.png");
    const test::Outcome outcome =
        test::run_program(scratch, {"samples/logo.png", "-p", "Web Pack"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::string printed = outcome.out;
    const std::string folder = (scratch.work() / "Brimvane Output").string();
    if (const auto at = printed.rfind(folder); at != std::string::npos) {
        printed.replace(at, folder.size(), "/home/me/brimvane/Brimvane Output");
    }
    EXPECT_EQ(printed, shown);
}

// The packages' version and date come from debian/changelog, the program's and the manual
// page's from CMake: the newest entry names the same version and release date.
TEST(DebianChangelog, NewestEntryIsTheProjectsVersionAndReleaseDate) {
    const std::string changelog = test::read_file(BRIMVANE_DEBIAN_CHANGELOG);
    ASSERT_NE(changelog, "") << "cannot read " << BRIMVANE_DEBIAN_CHANGELOG;
    EXPECT_TRUE(changelog.starts_with("brimvane (" + std::string(VERSION) + ") "))
        << changelog.substr(0, changelog.find('\n'));
    // "2026-12-16" is written "16 Dec 2026" in the entry's trailer line.
    const std::string date = BRIMVANE_RELEASE_DATE;
    constexpr std::array<const char*, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string written = std::to_string(std::stoi(date.substr(8, 2))) + " " +
                                MONTHS.at(std::stoul(date.substr(5, 2)) - 1) + " " +
                                date.substr(0, 4);
    const auto trailer = changelog.find("\n -- ");
    ASSERT_NE(trailer, std::string::npos);
    const std::string line =
        changelog.substr(trailer + 1, changelog.find('\n', trailer + 1) - trailer);
    EXPECT_NE(line.find(", " + written + " "), std::string::npos) << line << " vs " << date;
}

// The words of a shell array assignment `NAME=(...)` in `script`, which may span lines.
Words shell_array(const std::string& script, const std::string& name) {
    const auto start = script.find("\n" + name + "=(");
    if (start == std::string::npos) {
        return {};
    }
    const auto open = script.find('(', start);
    std::istringstream items(script.substr(open + 1, script.find(')', open) - open - 1));
    Words words;
    for (std::string word; items >> word;) {
        words.push_back(word);
    }
    return words;
}

// The package builds from a fresh system with what debian/control asks for: every package that
// building and testing install (scripts/install-deps.sh) is a build dependency, but for the
// compilers every Debian build has and what only the installed window uses.
TEST(DebianControl, BuildDependsOnWhatBuildingAndTestingInstall) {
    const std::string control = test::read_file(BRIMVANE_DEBIAN_CONTROL);
    const std::string script = test::read_file(BRIMVANE_INSTALL_DEPS);
    const auto start = control.find("\nBuild-Depends:");
    ASSERT_NE(start, std::string::npos);
    const auto end = control.find("\nStandards-Version:", start);
    std::set<std::string> depends;
    std::istringstream fields(control.substr(start + 15, end - start - 15));
    for (std::string word; fields >> word;) {
        depends.insert(word.substr(0, word.find_first_of(",(<")));
    }
    const std::set<std::string> not_needed = {"build-essential", "xdg-utils"};
    Words wanted = shell_array(script, "BUILD");
    const Words testing_needs = shell_array(script, "TEST");
    wanted.insert(wanted.end(), testing_needs.begin(), testing_needs.end());
    EXPECT_GT(wanted.size(), 10U);
    for (const std::string& package : wanted) {
        if (!not_needed.contains(package)) {
            EXPECT_TRUE(depends.contains(package)) << package << " is not in Build-Depends";
        }
    }
}

// The page's examples show settings that take effect: a background with a fit mode that leaves
// margins for it (cover and stretch fill the whole square).
TEST(ManualPage, ExamplesSetABackgroundOnlyWhereItShows) {
    const std::string page = test::read_file(BRIMVANE_MANUAL_PAGE);
    std::istringstream lines(page.substr(page.find("\n.SH EXAMPLES")));
    int examples = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("brimvane ")) {
            continue;
        }
        ++examples;
        if (has_word(line, roff("--background"))) {
            EXPECT_TRUE(has_word(line, roff("--fit") + " contain")) << line;
        }
    }
    EXPECT_GT(examples, 2);
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The lines `command` prints (empty ones left out), sorted and each once, with what follows a tab
// (fish's descriptions) cut off; the command must succeed.
Words replies_of(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    while (const std::size_t read = fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), read);
    }
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::set<std::string> replies;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find('\t'));
        if (!line.empty()) {
            replies.insert(line);
        }
    }
    return {replies.begin(), replies.end()};
}

// A completion offers exactly the parser's flags after a dash (`after_dash`) and exactly an
// option's choices after it (`values_after` its last flag).
void expect_parsers_options_and_choices(
    const Words& after_dash, const std::function<Words(const std::string&)>& values_after) {
    Words flags;
    const ArgParser parser = cli::build_parser();
    for (const OptionDef& option : parser.options()) {
        flags.insert(flags.end(), option.flags.begin(), option.flags.end());
        if (!option.choices.empty()) {
            Words choices = option.choices;
            std::sort(choices.begin(), choices.end());
            EXPECT_EQ(values_after(option.flags.back()), choices) << option.flags.back();
        }
    }
    std::sort(flags.begin(), flags.end());
    EXPECT_EQ(after_dash, flags);
}

// Completes the last of `words` (after the program name) as bash would, with HOME and the
// working folder set to `home`; returns the replies, sorted.
Words complete(const Words& words, const fs::path& home) {
    std::string script = "source " + shell_quoted(BRIMVANE_COMPLETION) + " && cd " +
                         shell_quoted(home.string()) + " && COMP_WORDS=(brimvane";
    for (const std::string& word : words) {
        script += ' ' + shell_quoted(word);
    }
    script += ") && COMP_CWORD=" + std::to_string(words.size()) +
              R"( && _brimvane && printf '%s\n' "${COMPREPLY[@]}")";
    return replies_of("HOME=" + shell_quoted(home.string()) + " bash -c " + shell_quoted(script));
}

// The other shells complete a typed line as their line editors would.
enum class Shell { zsh, fish };

std::string name_of(Shell shell) {
    return shell == Shell::zsh ? "zsh" : "fish";
}

// Completes the end of `line` (which starts with the program name) in `shell`, with HOME and the
// working folder set to `home`; returns the matches, sorted.
Words complete_line(Shell shell, const std::string& line, const fs::path& home) {
    const std::string setting =
        "cd " + shell_quoted(home.string()) + " && HOME=" + shell_quoted(home.string()) + " ";
    if (shell == Shell::zsh) {
        // A zsh on a pseudo-terminal that reports the matches (complete.zsh).
        return replies_of(setting + "zsh -f " + shell_quoted(BRIMVANE_ZSH_HARNESS) + " " +
                          shell_quoted(BRIMVANE_COMPLETION_FOLDER) + " " + shell_quoted(line));
    }
    const std::string script =
        "source " + shell_quoted(BRIMVANE_FISH_COMPLETION) + "; complete -C " + shell_quoted(line);
    return replies_of(setting + "fish --no-config -c " + shell_quoted(script));
}

class Completion : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home_ / "sub folder");
        for (const char* name :
             {"a.PNG", "b.txt", "c.webp", "d e.jpg", "f.tiff", "--x.png", "g.SVGZ", "h.svgx"}) {
            test::write_file(home_ / name, "x");
        }
    }

    void write_preset_file(const std::string& text) const {
        fs::create_directories(home_ / ".config" / "hollowstar-brimvane");
        test::write_file(home_ / ".config" / "hollowstar-brimvane" / "presets.json", text);
    }

    const test::TempDir dir_;
    const fs::path& home_ = dir_.path();
};

TEST_F(Completion, OffersExactlyTheParsersOptionsAndChoices) {
    expect_parsers_options_and_choices(complete({"-"}, home_), [&](const std::string& flag) {
        return complete({flag, ""}, home_);
    });
}

TEST_F(Completion, FollowsPrefixesValuesAndFiles) {
    struct Case {
        Words words;
        Words replies;
    };
    const Case cases[] = {
        // Long options by prefix; a prefix of several options offers them all.
        {{"--pre"}, {"--preset"}},
        {{"--nam"}, {"--name", "--naming"}},
        // Values after an option, a unique prefix of it, and "--opt=".
        {{"--naming", "se"}, {"sequence"}},
        {{"--fi", "c"}, {"contain", "cover"}},
        {{"--fit", "=", ""}, {"contain", "cover", "stretch"}},
        {{"--fit", "=", "st"}, {"stretch"}},
        {{"--formats", "png,"}, {"png,icns", "png,ico", "png,svg"}},
        {{"--formats", "png,ic"}, {"png,icns", "png,ico"}},
        {{"--formats", "icns,png,i"}, {"icns,png,ico"}},
        {{"--background", ""}, {"transparent"}},
        {{"--sizes", ""}, {}},
        // An ambiguous prefix takes no value: the next word is an input.
        {{"--na", "c"}, {"c.webp"}},
        // Inputs: the image suffixes in any case, and folders; the output: folders only.
        {{""}, {"--x.png", "a.PNG", "c.webp", "d e.jpg", "f.tiff", "g.SVGZ", "sub folder"}},
        {{"logo.png", "-o", ""}, {"sub folder"}},
        // After "--" every word is an input, also one that starts with a dash.
        {{"--", "--"}, {"--x.png"}},
        {{"--"},
         {"--flat", "--formats", "--help", "--name", "--naming", "--no-overwrite", "--output",
          "--preset", "--sizes", "--background", "--fit"}},
    };
    for (const Case& test : cases) {
        Words expected = test.replies;
        std::sort(expected.begin(), expected.end());
        std::string typed;
        for (const auto& word : test.words) {
            typed += "[" + word + "]";
        }
        EXPECT_EQ(complete(test.words, home_), expected) << typed;
    }
}

TEST_F(Completion, PresetNamesComeQuotedFromThePresetFile) {
    // Without a file the program starts from the built-in presets.
    EXPECT_EQ(complete({"-p", ""}, home_),
              (Words{"'Application Pack'", "'Full Development Pack'", "'Web Pack'"}));

    // Only top-level members whose value is an object are presets; names are JSON strings.
    write_preset_file(R"({"Web Pack": {"sizes": [16]}, "Caf\u00e9 \"x\"": {},
        "It's": {"nested": {"Inner": {}}}, "Count": 3, "List": [{"Fake": {}}],
        "Smile \ud83d\ude00":{}, "Two\nlines": {}, "Wide": { } })");
    EXPECT_EQ(
        complete({"--preset", ""}, home_),
        (Words{"'Café \"x\"'", "'It'\\''s'", "'Smile \xF0\x9F\x98\x80'", "'Web Pack'", "'Wide'"}));
    EXPECT_EQ(complete({"-p", "W"}, home_), (Words{"'Web Pack'", "'Wide'"}));
    // Inside an opening quote the names go in bare; the line editor closes the quote.
    EXPECT_EQ(complete({"-p", "'We"}, home_), (Words{"Web Pack"}));
    EXPECT_EQ(complete({"--pres", "\"It"}, home_), (Words{"It's"}));
}

}  // namespace
}  // namespace brimvane

namespace brimvane {
namespace {

class OtherShellCompletion : public testing::TestWithParam<Shell> {
  protected:
    void SetUp() override {
        fs::create_directories(home_ / "sub folder");
        for (const char* name :
             {"a.PNG", "b.txt", "c.webp", "d e.jpg", "f.tiff", "g.SVGZ", "h.svgx"}) {
            test::write_file(home_ / name, "x");
        }
    }

    Words complete(const std::string& line) const {
        return complete_line(GetParam(), "brimvane " + line, home_);
    }

    const test::TempDir dir_;
    const fs::path& home_ = dir_.path();
};

TEST_P(OtherShellCompletion, OffersExactlyTheParsersOptionsAndChoices) {
    expect_parsers_options_and_choices(
        complete("-"), [&](const std::string& flag) { return complete(flag + " "); });
}

TEST_P(OtherShellCompletion, FollowsValuesFilesAndPresets) {
    struct Case {
        std::string line;
        Words replies;
    };
    const bool zsh = GetParam() == Shell::zsh;
    // zsh offers the items of a comma-separated list alone, fish the whole word; zsh's file names
    // come quoted for the line, fish's folders with their slash.
    const Words formats =
        zsh ? Words{"icns", "ico", "svg"} : Words{"png,icns", "png,ico", "png,svg"};
    const std::string spaced_file = zsh ? "d\\ e.jpg" : "d e.jpg";
    const std::string folder = zsh ? "sub\\ folder" : "sub folder/";
    const Case cases[] = {
        {"--pre", {"--preset"}},
        {"--naming se", {"sequence"}},
        {"--formats png,", formats},
        {"--background ", {"transparent"}},
        // Inputs: the image suffixes in any case, and folders; the output: folders only.
        {"", {"a.PNG", "c.webp", spaced_file, "f.tiff", "g.SVGZ", folder}},
        {"logo.png -o ", {folder}},
        // Without a preset file, the built-in presets.
        {"-p ", {"Application Pack", "Full Development Pack", "Web Pack"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(complete(c.line), c.replies) << "[" << c.line << "]";
    }

    fs::create_directories(home_ / ".config" / "hollowstar-brimvane");
    test::write_file(home_ / ".config" / "hollowstar-brimvane" / "presets.json",
                     R"({"Web Pack": {"sizes": [16]}, "It's": {}, "Count": 3, "Wide": { } })");
    EXPECT_EQ(complete("--preset "), (Words{"It's", "Web Pack", "Wide"}));
    EXPECT_EQ(complete("-p W"), (Words{"Web Pack", "Wide"}));
}

INSTANTIATE_TEST_SUITE_P(Shells, OtherShellCompletion, testing::Values(Shell::zsh, Shell::fish),
                         [](const testing::TestParamInfo<Shell>& param_info) {
                             return name_of(param_info.param);
                         });

}  // namespace
}  // namespace brimvane
