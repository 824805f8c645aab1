// The command line's argument grammar, checked from tables of argument vectors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/arg_parser.hpp"
#include "cli/cli.hpp"

namespace brimvane {
namespace {

using Args = std::vector<std::string>;

// The parser fills in these values itself, so a caller can read the fields with value() although
// the user typed no option.
TEST(CliParser, DefaultsWhenOnlyAnInputIsGiven) {
    const ParsedArgs parsed = cli::build_parser().parse({"logo.png"});
    EXPECT_FALSE(parsed.help_requested());
    EXPECT_EQ(parsed.positionals(), Args{"logo.png"});
    // The default folder depends on where the process runs, so the expected path is worked out
    // here and not written as a constant.
    const auto default_output = std::filesystem::current_path() / "Brimvane Output";
    EXPECT_EQ(parsed.value("output"), default_output.string());
    EXPECT_TRUE(std::filesystem::path(parsed.value("output")).is_absolute());
    EXPECT_EQ(parsed.value("preset"), "Full Development Pack");
    EXPECT_EQ(parsed.value("name"), "icon");
    EXPECT_EQ(parsed.value("naming"), "fixed");
    EXPECT_EQ(parsed.value("fit"), "contain");
    EXPECT_EQ(parsed.value("background"), "transparent");
    // Sizes and formats have no default. An empty optional means "not given", which stays distinct
    // from the empty string that "--sizes=" stores.
    EXPECT_FALSE(parsed.get("sizes").has_value());
    EXPECT_FALSE(parsed.get("formats").has_value());
    EXPECT_FALSE(parsed.flag("flat"));
    EXPECT_FALSE(parsed.flag("no_overwrite"));
}

// One row of the table of accepted command lines: the arguments, then what the parser must hold
// afterwards.
struct AcceptedCase {
    // Also becomes part of the test's name through the lambda at the end of the table, so it must
    // be unique there and use only characters GoogleTest allows in names.
    const char* label;
    Args args;
    std::map<std::string, std::string> values;  // fields checked; others are not looked at
    Args inputs;
    // Lists the switches expected to be on; the test requires the ones left out to be off.
    std::vector<std::string> switches_on;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label instead of a
// dump of the struct's bytes.
void PrintTo(const AcceptedCase& c, std::ostream* os) {
    *os << c.label;
}

class CliParserAccepts : public testing::TestWithParam<AcceptedCase> {};

TEST_P(CliParserAccepts, Parses) {
    const AcceptedCase& c = GetParam();
    const ParsedArgs parsed = cli::build_parser().parse(c.args);
    EXPECT_FALSE(parsed.help_requested());
    // get() returns an optional, so a field that was not set fails the comparison here as a plain
    // mismatch.
    for (const auto& [field, expected] : c.values) {
        EXPECT_EQ(parsed.get(field), expected) << field;
    }
    EXPECT_EQ(parsed.positionals(), c.inputs);
    // Both switches are checked in every case, so a row that lists none also proves that parsing
    // its arguments turned none on.
    for (const auto& name : {"flat", "no_overwrite"}) {
        const bool expected =
            std::find(c.switches_on.begin(), c.switches_on.end(), name) != c.switches_on.end();
        EXPECT_EQ(parsed.flag(name), expected) << name;
    }
}

// A long option may be cut short while one option still matches: "--nami" can only be naming, and
// "--no" only no-overwrite. A full name wins even if it begins a longer one, as "--name" does not
// for naming but would clash as "--na". Only the first "=" splits, so "--name=a=b" stores "a=b".
// Short and long spellings share one field, so "-p X --preset=Y" ends as Y. A value may start with
// a dash if it reads as a negative number, such as -16 or -.5, or holds a blank, such as "-my
// icon".
INSTANTIATE_TEST_SUITE_P(
    Table, CliParserAccepts,
    testing::Values(
        AcceptedCase{"UniquePrefixes",
                     {"a.png", "--pre", "Web Pack", "--nami", "source", "--no", "--fl", "--si",
                      "16", "--fo", "png", "--b", "#fff", "--o", "out", "--fi", "cover"},
                     {{"preset", "Web Pack"},
                      {"naming", "source"},
                      {"sizes", "16"},
                      {"formats", "png"},
                      {"background", "#fff"},
                      {"output", "out"},
                      {"fit", "cover"}},
                     {"a.png"},
                     {"flat", "no_overwrite"}},
        AcceptedCase{"ExactNameBeatsLongerOption",
                     {"a.png", "--name", "x"},
                     {{"name", "x"}, {"naming", "fixed"}},
                     {"a.png"},
                     {}},
        AcceptedCase{"LastValueWins",
                     {"a.png", "--name", "a", "--name", "b", "-p", "X", "--preset=Y"},
                     {{"name", "b"}, {"preset", "Y"}},
                     {"a.png"},
                     {}},
        AcceptedCase{
            "EqualsForms",
            {"--output=out dir", "a.png", "--pre=Web Pack", "--sizes=", "--name=a=b"},
            {{"output", "out dir"}, {"preset", "Web Pack"}, {"sizes", ""}, {"name", "a=b"}},
            {"a.png"},
            {}},
        AcceptedCase{"ShortOptionWithValueAttached",
                     {"-oout", "-p=Web Pack", "a.png"},
                     {{"output", "out"}, {"preset", "Web Pack"}},
                     {"a.png"},
                     {}},
        AcceptedCase{"InputsBetweenOptionsKeepTheirOrder",
                     {"b.png", "--flat", "a.png", "-o", "out", "b.png"},
                     {{"output", "out"}},
                     {"b.png", "a.png", "b.png"},
                     {"flat"}},
        AcceptedCase{"DoubleDashEndsOptions",
                     {"--flat", "--", "-x.png", "--name"},
                     {{"name", "icon"}},
                     {"-x.png", "--name"},
                     {"flat"}},
        AcceptedCase{"DashValuesThatAreNotOptions",
                     {"a.png", "--sizes", "-16", "--name", "-my icon", "-o", "-.5"},
                     {{"sizes", "-16"}, {"name", "-my icon"}, {"output", "-.5"}},
                     {"a.png"},
                     {}},
        AcceptedCase{"LoneDashIsAnInput", {"-"}, {}, {"-"}, {}},
        AcceptedCase{"ListedChoices",
                     {"a.png", "--fit", "stretch", "--naming", "sequence"},
                     {{"fit", "stretch"}, {"naming", "sequence"}},
                     {"a.png"},
                     {}},
        AcceptedCase{
            "TildeKeptAsTyped", {"a.png", "-o", "~/kit"}, {{"output", "~/kit"}}, {"a.png"}, {}}),
    [](const testing::TestParamInfo<AcceptedCase>& param_info) { return param_info.param.label; });

// One row of the table of refused command lines. The message is the whole text of the UsageError,
// compared exactly and not as a substring.
struct RefusedCase {
    const char* label;
    Args args;
    std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.label;
}

class CliParserRefuses : public testing::TestWithParam<RefusedCase> {};

// ThrowsMessage calls the lambda itself and fails if nothing is thrown or the type differs, so the
// parse has to be wrapped and not run beforehand.
TEST_P(CliParserRefuses, WithMessage) {
    const RefusedCase& c = GetParam();
    EXPECT_THAT([&] { (void)cli::build_parser().parse(c.args); },
                testing::ThrowsMessage<UsageError>(testing::StrEq(c.message)));
}

// Shared by the rows that end without an input: no arguments at all, options alone, and a bare
// "--" with nothing behind it.
const std::string REQUIRED = "the following arguments are required: inputs";
const std::string NAME_NEEDS_VALUE = "argument --name: expected one argument";

// The ambiguity message lists the candidates that still fit: "--n" fits three options, while
// "--na=x" is cut at "=" first and then fits only name and naming. Choices are matched with their
// case, so "Fixed" is refused. An argument that looks like an option is not taken as a value even
// if no such option exists, which is why "--name --bogus" complains about --name and not about
// --bogus. Messages about an option with two spellings name both, as in -p/--preset.
INSTANTIATE_TEST_SUITE_P(
    Table, CliParserRefuses,
    testing::Values(
        RefusedCase{"NoArguments", {}, REQUIRED},
        RefusedCase{"OptionsOnly", {"--flat", "-o", "out"}, REQUIRED},
        RefusedCase{"EverythingAfterDoubleDashIsInput", {"--"}, REQUIRED},
        RefusedCase{"AmbiguousPrefix",
                    {"a.png", "--n", "x"},
                    "ambiguous option: --n could match --name, --naming, --no-overwrite"},
        RefusedCase{"AmbiguousPrefixWithValue",
                    {"a.png", "--na=x"},
                    "ambiguous option: --na could match --name, --naming"},
        RefusedCase{"ChoiceInUpperCase",
                    {"a.png", "--naming", "Fixed"},
                    "argument --naming: invalid choice: 'Fixed' (choose from 'fixed', 'source', "
                    "'sequence')"},
        RefusedCase{"FitOutsideItsList",
                    {"a.png", "--fit=COVER"},
                    "argument --fit: invalid choice: 'COVER' (choose from 'contain', 'cover', "
                    "'stretch')"},
        RefusedCase{"MissingValueAtTheEnd", {"a.png", "--name"}, NAME_NEEDS_VALUE},
        RefusedCase{"OptionWhereValueBelongs",
                    {"a.png", "-p", "--flat"},
                    "argument -p/--preset: expected one argument"},
        RefusedCase{
            "UnknownOptionWhereValueBelongs", {"a.png", "--name", "--bogus"}, NAME_NEEDS_VALUE},
        RefusedCase{
            "DoubleDashWhereValueBelongs", {"a.png", "--name", "--", "x"}, NAME_NEEDS_VALUE},
        RefusedCase{"UnknownLongOption", {"a.png", "--bogus"}, "unrecognized option: --bogus"},
        RefusedCase{"UnknownShortOption", {"a.png", "-x"}, "unrecognized option: -x"},
        RefusedCase{"SwitchWithValue",
                    {"a.png", "--flat=yes"},
                    "argument --flat: ignored explicit argument 'yes'"}),
    [](const testing::TestParamInfo<RefusedCase>& param_info) { return param_info.param.label; });

// None of the command lines that start with help has an input, yet none throws the missing-input
// error. In the last one "Bad" is no valid naming choice, but parsing has ended at "-h" before
// reaching it.
TEST(CliParser, HelpStopsParsingWithoutInputs) {
    for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"--he"},
                             Args{"a.png", "--flat", "-h"}, Args{"-h", "--naming", "Bad"}}) {
        EXPECT_TRUE(cli::build_parser().parse(args).help_requested()) << args.front();
    }
}

TEST(CliParser, HelpListsArgumentsInOrderWithTheirTexts) {
    std::string help = cli::build_parser().help();
    // rfind with position 0 can match only at the very start, so this demands that the help opens
    // with the full usage text.
    EXPECT_EQ(help.rfind(cli::usage_text(), 0), 0U) << help;
    // Join help texts that wrap onto continuation lines, so the checks below see them whole.
    const std::string continuation = "\n" + std::string(24, ' ');
    // Each pass removes one line break and puts in a single blank, so the loop ends once no
    // continuation line is left.
    for (auto at = help.find(continuation); at != std::string::npos; at = help.find(continuation)) {
        help.replace(at, continuation.size(), " ");
    }
    // The runs of blanks are part of the check. An option line is indented by two, so "--sizes
    // SIZES" with its 13 characters needs nine blanks more for its text to start after 24 columns,
    // the same depth as the continuation lines. Pieces ending in a line break show that no help
    // text follows that argument.
    const std::vector<std::string> in_order = {
        "Generate PNG, ICO, and SVG icon kits from source images.",
        "positional arguments:\n  inputs\n",
        "-h, --help",
        "-o OUTPUT, --output OUTPUT",
        "-p PRESET, --preset PRESET",
        "--sizes SIZES         Comma-separated sizes. Overrides preset.",
        "--formats FORMATS     Comma-separated formats: png,ico,svg. Overrides preset.",
        "--name NAME\n",
        "--naming {fixed,source,sequence}",
        "--fit {contain,cover,stretch}",
        "--background BACKGROUND",
        "--flat                Do not organize output by format folders.",
        "--no-overwrite\n",
    };
    // The search resumes behind the last piece found, so a piece that exists only earlier in the
    // text counts as missing.
    std::size_t position = 0;
    for (const auto& piece : in_order) {
        const auto found = help.find(piece, position);
        // Has to stop the test: going on with npos would give a meaningless position for the next
        // search.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << help;
        position = found + piece.size();
    }
}

TEST(CliParser, UsageNamesProgramAndFitsTheTerminal) {
    const std::string usage = cli::usage_text();
    EXPECT_EQ(usage.rfind("usage: brimvane [-h] [-o OUTPUT] [-p PRESET]", 0), 0U) << usage;
    EXPECT_NE(usage.find("[--no-overwrite]"), std::string::npos);
    EXPECT_NE(usage.find("inputs [inputs ...]\n"), std::string::npos);
    std::size_t start = 0;
    while (start < usage.size()) {
        const auto end = usage.find('\n', start);
        // The difference leaves out the line break itself, so a line may hold up to 78 visible
        // characters.
        EXPECT_LE(end - start, 78U) << usage;
        start = end + 1;
    }
}

}  // namespace
}  // namespace brimvane
