// The engine's failures by type: each public failure is of the one class that callers tell apart
// (InvalidValue, NotFound) or a plain Error, beside the message a front end shows; and the
// system's words for an error come out the same on any thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include <sys/stat.h>

#include "brimvane/converter.hpp"
#include "brimvane/os_error.hpp"
#include "damaged_sources.hpp"
#include "engine/decode/decode.hpp"
#include "file_io.hpp"
#include "image_fixtures.hpp"
#include "run_options.hpp"
#include "temp_dir.hpp"

namespace brimvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct KindCase {
    const char* name;
    std::function<void(const fs::path& dir)> fail;
    const std::type_info& type;
    const char* message_part;
};

fs::path good_png(const fs::path& dir) {
    fs::path path = dir / "good.png";
    test::save(test::solid_image(8, 8, {200, 10, 10, 255}), path);
    return path;
}

const KindCase KIND_CASES[] = {
    {"BadSizeList", [](const fs::path&) { (void)parse_sizes("16, big"); }, typeid(InvalidValue),
     "big"},
    {"BadBackground",
     [](const fs::path& dir) {
         ConversionOptions options = test::options_in(dir / "out");
         options.background = "#12345";
         (void)convert_image(good_png(dir), options);
     },
     typeid(InvalidValue), "Background must be"},
    {"MissingSource",
     [](const fs::path& dir) {
         (void)convert_image(dir / "ghost.png", test::options_in(dir / "out"));
     },
     typeid(NotFound), "ghost.png"},
    {"DamagedSource",
     [](const fs::path& dir) {
         const std::string png = test::encode_as(test::solid_image(8, 8, {1, 2, 3, 255}), ".png");
         test::write_file(dir / "cut.png", test::png_with_wrong_zlib_checksum(png));
         (void)convert_image(dir / "cut.png", test::options_in(dir / "out"));
     },
     typeid(Error), "cut.png"},
    {"OversizedSource",
     [](const fs::path& dir) {
         test::write_file(dir / "huge.png", test::png_with_header(60000, 60000));
         (void)convert_image(dir / "huge.png", test::options_in(dir / "out"));
     },
     typeid(InvalidValue), "is too large: 60000x60000 pixels"},
    {"SourceIsAFolder",
     [](const fs::path& dir) {
         fs::create_directories(dir / "folder.png");
         (void)convert_image(dir / "folder.png", test::options_in(dir / "out"));
     },
     typeid(Error), "not a regular file"},
};

class ErrorKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ErrorKinds, EachFailureIsOfItsType) {
    test::TempDir dir;
    const KindCase& c = GetParam();
    try {
        c.fail(dir.path());
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(typeid(error) == c.type) << typeid(error).name();
        EXPECT_THAT(error.what(), HasSubstr(c.message_part));
    }
}

// The case name ends the test's name, as in
// Engine/ErrorKinds.EachFailureSaysItsKind/MissingSource, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engine, ErrorKinds, ::testing::ValuesIn(KIND_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A header claiming more pixels than the budget allows is a value out of range, as the file of too
// many bytes is, whoever catches it inside the decoder.
TEST(OversizedImage, IsAnInvalidValue) {
    EXPECT_THROW(detail::check_pixel_budget(std::uint64_t{1} << 20, std::uint64_t{1} << 20),
                 InvalidValue);
}

// Every thread gets the system's own words, whole, while the others ask for other numbers.
TEST(OsErrorText, IsTheSystemsTextOnEveryThread) {
    // Collected before any thread starts, and copied, because strerror may reuse its buffer on the
    // next call. The text of `code` is at index code - 1.
    std::vector<std::string> expected;
    for (int code = 1; code < 140; ++code) {
        expected.emplace_back(std::strerror(code));
    }
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        // `t` is captured by value since the loop goes on changing it. Each thread counts in its
        // own element of a vector that no longer grows, so no lock is needed.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (int code = 1; code < 140; ++code) {
                    // Sets the threads 17 codes apart while staying within 1 to 139: for t = 1 and
                    // code = 139, 156 % 139 + 1 = 18, compared with expected[17].
                    const int shifted = (code + static_cast<int>(t) * 17) % 139 + 1;
                    mismatches[t] +=
                        os_error_text(shifted) != expected[static_cast<std::size_t>(shifted - 1)];
                }
            }
        });
    }
    // The counts may be read only after every thread has been joined.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_THAT(mismatches, ::testing::Each(0));
    // std::errc is a portable condition, so this equality also needs the code to carry a category
    // that maps ENOENT to it, not just the right number.
    EXPECT_EQ(os_error_code(ENOENT), std::errc::no_such_file_or_directory);
    EXPECT_EQ(std::system_error(os_error_code(EACCES)).code().message(), std::strerror(EACCES));
}

}  // namespace
}  // namespace brimvane
