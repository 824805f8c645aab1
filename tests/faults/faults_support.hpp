#pragma once
// Helpers of the fault tests: a strict check that a file the program wrote is complete, and the
// images they feed it. The program runner, scratch folders and file helpers come from the
// test-support library, under the names the fault tests use.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.hpp"
#include "program_runner.hpp"

namespace brimvane::faults {

namespace fs = std::filesystem;
using test::Args;
using test::files_under;
using test::Outcome;
using test::read_file;
using test::run_and_kill;
using test::run_program;
using test::run_with_memory_limit;
using test::run_with_output_closed;
using test::Scratch;
using test::write_file;

// A file of noise (see test::noise_image) in the format `suffix` picks (".png", ".jpg", ".gif",
// ".tif", ".webp").
std::string noise_image(int width, int height, std::string_view suffix, int seed = 1);
// A two-frame animated GIF of noise.
std::string animated_gif(int width, int height);

// The temporary files of unfinished writes under `folder` (hidden names ending in ".tmp").
std::vector<std::string> temporary_files_under(const fs::path& folder);

// Empty when the PNG, ICO or SVG file at `path` is complete and decodes to the pixel size its
// name promises; otherwise what is wrong with it.
std::string incomplete_reason(const fs::path& path);

}  // namespace brimvane::faults
