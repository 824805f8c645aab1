// Arbitrary bytes as a source image under each accepted suffix, converted at two small sizes into
// every format. Only the engine's own error may come out; a failed image leaves no file behind,
// and a converted one leaves exactly the files it reports.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "brimvane/converter.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace brimvane;
namespace fs = std::filesystem;
using fuzz::require;

std::size_t files_under(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        count += it->is_regular_file() ? 1 : 0;
    }
    return count;
}

}  // namespace

// The first byte picks the suffix and the fit mode; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const FitMode FIT_MODES[] = {FitMode::contain, FitMode::cover, FitMode::stretch};
    const std::string_view suffix = SUPPORTED_INPUTS[bytes[0] % SUPPORTED_INPUTS.size()];
    const FitMode fit = FIT_MODES[(bytes[0] / SUPPORTED_INPUTS.size()) % 3];

    const fs::path& scratch = fuzz::scratch_folder();
    const fs::path source = scratch / ("source" + std::string(suffix));
    const fs::path output = scratch / "out";
    std::error_code ignored;
    fs::remove_all(output, ignored);
    fuzz::write_whole_file(source,
                           std::string_view(reinterpret_cast<const char*>(bytes) + 1, size - 1));

    ConversionOptions options;
    options.output_dir = output;
    options.base_name = "icon";
    options.sizes = {16, 33};
    options.formats = {Format::png, Format::ico, Format::svg};
    options.fit = fit;
    try {
        const std::vector<fs::path> written = convert_image(source, options);
        require(written.size() == 5, "a converted image did not write its five files");
        for (const fs::path& path : written) {
            require(fs::is_regular_file(path), "a reported file does not exist");
        }
        require(files_under(output) == 5, "more files than reported, or a temporary file left");
    } catch (const Error& error) {
        const std::string_view message = error.what();
        require(!message.empty() && message.find('\n') == std::string_view::npos,
                "an error message is not one line");
        require(files_under(output) == 0, "a failed image left files behind");
    } catch (const std::exception& error) {
        fuzz::broken(std::string("not the engine's error: ") + error.what());
    }
    return 0;
}
