#pragma once
// libjpeg decodes through damaged entropy-coded data with a warning, and libvips passes on only
// the first warning of a read with their count. These helpers tell warnings that mean lost or
// altered pixels from those that do not, such as stray bytes between two header segments, which
// some cameras and editors leave behind. The same walk of the markers counts a file's scans: a
// progressive JPEG is decoded in full once per scan, so a small file of hundreds of scans would
// cost hundreds of full decodes, where encoders write about ten.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brimvane::detail {

// Bytes libjpeg skips before a marker, counted as it counts them.
struct JpegStrayBytes {
    std::uint32_t count = 0;
    std::uint32_t marker = 0;

    bool operator==(const JpegStrayBytes&) const = default;
};

// The stray bytes between the segments of `file` outside its entropy-coded data, in file order.
// Bytes left over inside a scan are not among them: only decoding tells them apart from data.
std::vector<JpegStrayBytes> jpeg_stray_bytes_between_segments(std::string_view file);

// The number of scans (start-of-scan markers) of `file` up to the end of its picture, as the
// decoder meets them.
std::size_t count_jpeg_scans(std::string_view file);

// The most scans a JPEG may have: several times what any encoder's progression writes.
inline constexpr std::size_t JPEG_SCAN_LIMIT = 64;

// Throws UnreadableImage (decode.hpp) when `file` has more than JPEG_SCAN_LIMIT scans, before
// any decoding.
void check_jpeg_scans(std::string_view file);

// Throws UnreadableImage when the frame header of `file` names a variant the decoder does not
// read (12-bit samples, lossless or hierarchical coding), so the refusal is one line of ours
// rather than the library's words.
void check_jpeg_frame(std::string_view file);

// Whether the library's `warnings` (lines as libvips gives them) about decoding `file` mean that
// pixel data was lost or altered.
bool jpeg_warnings_mean_damage(std::string_view file, const std::vector<std::string>& warnings);

}  // namespace brimvane::detail
