#pragma once
// Where each file of a run goes (its format's folder, a numbered name where the plain one is
// taken or protected) and the writes that place it.

#include <filesystem>
#include <functional>
#include <string_view>

#include "brimvane/kit_settings.hpp"
#include "run_ledger.hpp"

namespace brimvane::detail {

// The path to write `filename` of `format` to. Creates the folder.
// A name that `ledger` protects is numbered as if overwriting were off.
std::filesystem::path output_path(const ConversionOptions& options, Format format,
                                  std::string_view filename, const RunLedger& ledger = RunLedger());

// Writes `bytes` at `path`: replacing whatever is there when `overwrite` is on; otherwise only if
// nothing is there, returning false (and writing nothing) when something is.
bool write_output(const std::filesystem::path& path, std::string_view bytes, bool overwrite);

// Writes one file at a placed path: `replace` says whether a file there may be replaced. Returns
// false when it may not and a file is there (see write_output).
using WriteAt = std::function<bool(const std::filesystem::path& path, bool replace)>;

// Places `filename` with output_path and writes it through `write_at`; when `write_at` reports
// that a file appeared at the chosen name in the meantime, places again (the next number).
// Records the file in `ledger` and returns the path written.
std::filesystem::path write_placed(const ConversionOptions& options, Format format,
                                   std::string_view filename, const WriteAt& write_at,
                                   RunLedger& ledger);

}  // namespace brimvane::detail
