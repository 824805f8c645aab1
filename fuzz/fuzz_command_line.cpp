// The command-line grammar on arbitrary argument vectors (the input split at NUL bytes): parsing
// either fails with a usage error or gives at least one input, choice values from their lists,
// and size and format texts that the later steps either take or refuse with the engine's error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brimvane/converter.hpp"
#include "cli/arg_parser.hpp"
#include "cli/cli.hpp"
#include "common/text.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace brimvane;
using fuzz::require;

std::vector<std::string> split_arguments(std::string_view data) {
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start <= data.size()) {
        const std::size_t end = std::min(data.find('\0', start), data.size());
        args.emplace_back(data.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

bool one_of(const std::string& value, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

void check_later_steps(const ParsedArgs& parsed) {
    if (const auto sizes = parsed.get("sizes"); sizes && !sizes->empty()) {
        try {
            parse_sizes(*sizes);
        } catch (const InvalidValue&) {
        }
    }
    if (const auto formats = parsed.get("formats"); formats && !formats->empty()) {
        const std::vector<std::string> list = cli::parse_formats(*formats);
        require(!list.empty(), "a non-empty --formats text gave no items");
        try {
            cli::check_formats(list);
            for (const std::string& format : list) {
                require(one_of(format, {"png", "ico", "svg", "icns"}),
                        "an unknown format passed the check");
            }
        } catch (const InvalidValue& error) {
            require(std::string_view(error.what()).starts_with("Unsupported format(s): "),
                    "format refusal has another message");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const ArgParser PARSER = cli::build_parser();
    const std::vector<std::string> args =
        split_arguments(std::string_view(reinterpret_cast<const char*>(bytes), size));
    ParsedArgs parsed;
    try {
        parsed = PARSER.parse(args);
    } catch (const UsageError&) {
        // A usage error ends the run before anything touches the disk, so the whole front end
        // can run here: the usage summary, then exactly one line naming the program.
        std::ostringstream out;
        std::ostringstream err;
        require(cli::run_command_line(args, out, err) == 2,
                "a usage error did not exit with status 2");
        const std::string usage = cli::usage_text();
        const std::string text = err.str();
        require(out.str().empty() && text.starts_with(usage), "usage error output malformed");
        const std::string_view last = std::string_view(text).substr(usage.size());
        require(last.starts_with("brimvane: error: ") && last.ends_with('\n') &&
                    last.find('\n') == last.size() - 1,
                "a usage error is not one line after the usage summary");
        // Typed text is quoted with its control characters escaped: nothing moves the cursor.
        const std::string_view message = last.substr(0, last.size() - 1);
        require(std::none_of(message.begin(), message.end(),
                             [](char c) {
                                 const auto byte = static_cast<unsigned char>(c);
                                 return byte < 0x20 || byte == 0x7f;
                             }),
                "a usage error shows a control character");
        require(printable(message) == message, "a usage error shows text that is not escaped");
        return 0;
    }
    if (parsed.help_requested()) {
        return 0;
    }
    require(!parsed.positionals().empty(), "parsed without any input");
    require(one_of(parsed.value("naming"), {"fixed", "source", "sequence"}), "bad --naming taken");
    require(one_of(parsed.value("fit"), {"contain", "cover", "stretch"}), "bad --fit taken");
    check_later_steps(parsed);
    return 0;
}
