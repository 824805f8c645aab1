#pragma once
// A progressive JPEG is decoded in full once per scan, so a small file of hundreds of scans costs
// hundreds of full decodes. Encoders write about ten; this walk of the file's markers counts the
// scans before any decoding, so that a file of many more is refused at once.

#include <cstddef>
#include <string_view>

namespace brimvane::detail {

// The most scans a JPEG may have: several times what any encoder's progression writes.
inline constexpr std::size_t JPEG_SCAN_LIMIT = 64;

// The number of scans (start-of-scan markers) before the end of the picture in the JPEG `file`,
// as the decoder will meet them. Whatever the bytes, the walk ends within the file.
std::size_t count_jpeg_scans(std::string_view file);

// Throws UnreadableImage (internal.hpp) when `file` has more than JPEG_SCAN_LIMIT scans.
void check_jpeg_scans(std::string_view file);

}  // namespace brimvane::detail
