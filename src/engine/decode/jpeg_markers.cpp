#include "jpeg_markers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_order.hpp"
#include "decode.hpp"

namespace brimvane::detail {
namespace {

constexpr std::uint32_t SOI = 0xd8;
constexpr std::uint32_t EOI = 0xd9;
constexpr std::uint32_t SOS = 0xda;
constexpr std::uint32_t TEM = 0x01;

bool is_restart(std::uint32_t marker) {
    return marker >= 0xd0 && marker <= 0xd7;
}

class MarkerWalk {
  public:
    explicit MarkerWalk(std::string_view file) : file_(file) {}

    bool at_end() const { return pos_ >= file_.size(); }

    // The file from the walk's place on: after a marker, its segment's length and contents.
    std::string_view rest() const { return file_.substr(std::min(pos_, file_.size())); }

    // The next marker as libjpeg finds it between segments: anything but 0xFF is skipped and
    // counted, a stuffed 0xFF 0x00 counts two, fill bytes 0xFF before a marker do not count.
    // Nothing when the file ends first.
    std::optional<JpegStrayBytes> next_marker() {
        JpegStrayBytes found;
        for (;;) {
            while (!at_end() && byte_at(file_, pos_) != 0xff) {
                ++found.count;
                ++pos_;
            }
            skip_fill();
            if (at_end()) {
                return std::nullopt;
            }
            found.marker = byte_at(file_, pos_++);
            if (found.marker != 0) {
                return found;
            }
            found.count += 2;
        }
    }

    // Skips entropy-coded data, restart markers included, and returns the marker that ends it;
    // 0 when the file ends first.
    std::uint32_t marker_after_scan() {
        for (;;) {
            while (!at_end() && byte_at(file_, pos_) != 0xff) {
                ++pos_;
            }
            skip_fill();
            if (at_end()) {
                return 0;
            }
            const std::uint32_t marker = byte_at(file_, pos_++);
            if (marker != 0 && !is_restart(marker)) {
                return marker;
            }
        }
    }

    // Skips a segment's length field and contents; false when the length is impossible.
    bool skip_segment() {
        if (file_.size() - pos_ < 2) {
            return false;
        }
        const std::size_t length = byte_at(file_, pos_) << 8 | byte_at(file_, pos_ + 1);
        if (length < 2) {
            return false;
        }
        pos_ += std::min(length, file_.size() - pos_);
        return true;
    }

  private:
    void skip_fill() {
        while (!at_end() && byte_at(file_, pos_) == 0xff) {
            ++pos_;
        }
    }

    std::string_view file_;
    std::size_t pos_ = 2;
};

// "Corrupt JPEG data: 166 extraneous bytes before marker 0xd4" as its count and marker.
std::optional<JpegStrayBytes> parse_extraneous(std::string_view line) {
    constexpr std::string_view LEAD = "Corrupt JPEG data: ";
    constexpr std::string_view MIDDLE = " extraneous bytes before marker 0x";
    const std::size_t start = line.find(LEAD);
    const std::size_t mid = line.find(MIDDLE);
    if (start == std::string_view::npos || mid == std::string_view::npos || mid < start) {
        return std::nullopt;
    }
    JpegStrayBytes stray;
    const char* count_begin = line.data() + start + LEAD.size();
    const char* marker_begin = line.data() + mid + MIDDLE.size();
    if (std::from_chars(count_begin, line.data() + mid, stray.count).ec != std::errc() ||
        std::from_chars(marker_begin, line.data() + line.size(), stray.marker, 16).ec !=
            std::errc()) {
        return std::nullopt;
    }
    return stray;
}

// libjpeg's warnings that mean data was lost or skipped (a bad code, a marker where data or a
// restart was due, an early end, scans that do not add up), and those that leave every pixel as
// stored (an unknown version or colour transform code, odd scan parameters of a sequential file,
// a broken colour profile, which is then not used).
constexpr std::string_view LOST_DATA[] = {
    "bad Huffman code",           "bad arithmetic code", "premature end of data segment",
    "Premature end of JPEG file", "instead of RST",      "Inconsistent progression sequence",
};
constexpr std::string_view HARMLESS[] = {
    "unknown JFIF revision number",
    "Unknown Adobe color transform code",
    "Invalid SOS parameters for sequential JPEG",
    "bad ICC marker",
};

bool mentions_any(std::string_view line, const auto& phrases) {
    return std::any_of(std::begin(phrases), std::end(phrases), [line](std::string_view phrase) {
        return line.find(phrase) != std::string_view::npos;
    });
}

// "read gave N warnings": how many warnings one read gave, of which only the first is told.
std::optional<std::uint64_t> parse_count(std::string_view line) {
    constexpr std::string_view LEAD = "read gave ";
    const std::size_t start = line.find(LEAD);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t count = 0;
    const char* begin = line.data() + start + LEAD.size();
    if (std::from_chars(begin, line.data() + line.size(), count).ec != std::errc()) {
        return std::nullopt;
    }
    return count;
}

}  // namespace

namespace {

// Walks the markers of `file` as libjpeg meets them, up to the end of its picture: `visit` gets
// each with the stray bytes skipped before it (none for the marker that ends a scan's data) and
// the file from its segment on.
template <typename Visit>
void walk_markers(std::string_view file, Visit&& visit) {
    if (file.size() < 2 || byte_at(file, 0) != 0xff || byte_at(file, 1) != SOI) {
        return;
    }
    MarkerWalk walk(file);
    // The marker that ended a scan's data, which comes without stray bytes of its own.
    std::uint32_t after_scan = 0;
    for (;;) {
        JpegStrayBytes found{0, after_scan};
        after_scan = 0;
        if (found.marker == 0) {
            const std::optional<JpegStrayBytes> next = walk.next_marker();
            if (!next) {
                return;
            }
            found = *next;
        }
        visit(found, walk.rest());
        const std::uint32_t marker = found.marker;
        if (marker == SOI || marker == EOI) {
            return;
        }
        if (is_restart(marker) || marker == TEM) {
            continue;  // no length, no contents
        }
        if (!walk.skip_segment()) {
            return;
        }
        if (marker == SOS) {
            after_scan = walk.marker_after_scan();
            if (after_scan == 0) {
                return;
            }
        }
    }
}

}  // namespace

std::vector<JpegStrayBytes> jpeg_stray_bytes_between_segments(std::string_view file) {
    std::vector<JpegStrayBytes> stray;
    walk_markers(file, [&stray](const JpegStrayBytes& found, std::string_view /*segment*/) {
        if (found.count != 0) {
            stray.push_back(found);
        }
    });
    return stray;
}

std::size_t count_jpeg_scans(std::string_view file) {
    std::size_t scans = 0;
    walk_markers(file, [&scans](const JpegStrayBytes& found, std::string_view /*segment*/) {
        if (found.marker == SOS) {
            ++scans;
        }
    });
    return scans;
}

namespace {

// The start-of-frame markers: 0xC0 to 0xCF, but for the Huffman and arithmetic tables (0xC4,
// 0xCC) and the reserved 0xC8.
bool is_frame(std::uint32_t marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Why libjpeg, built for 8-bit samples, cannot decode a picture of frame `marker` whose samples
// have `precision` bits; empty when it can. Lossless processes (0xC3, 0xC7, 0xCB, 0xCF) and the
// other hierarchical ones (0xC5, 0xC6, 0xCD, 0xCE) are not decoded at all.
std::string unsupported_variant(std::uint32_t marker, unsigned precision) {
    if ((marker & 0x3) == 0x3) {
        return "lossless JPEG is not supported";
    }
    if ((marker & 0x7) >= 0x5) {
        return "hierarchical JPEG is not supported";
    }
    if (precision == 12 || precision == 16) {
        return fmt::format("{}-bit JPEG is not supported", precision);
    }
    // No encoder writes any other precision: a damaged header.
    return precision == 8 ? std::string() : std::string(DAMAGED);
}

}  // namespace

void check_jpeg_frame(std::string_view file) {
    std::string variant;
    bool seen = false;
    walk_markers(file, [&](const JpegStrayBytes& found, std::string_view segment) {
        // The first frame header is the one libjpeg decodes; its precision follows the length.
        if (!seen && is_frame(found.marker) && segment.size() > 2) {
            seen = true;
            variant = unsupported_variant(found.marker, byte_at(segment, 2));
        }
    });
    if (!variant.empty()) {
        throw UnreadableImage(variant);
    }
}

void check_jpeg_scans(std::string_view file) {
    const std::size_t scans = count_jpeg_scans(file);
    if (scans > JPEG_SCAN_LIMIT) {
        throw UnreadableImage(fmt::format("the JPEG has {} scans, more than the {} accepted", scans,
                                          JPEG_SCAN_LIMIT));
    }
}

bool jpeg_warnings_mean_damage(std::string_view file, const std::vector<std::string>& warnings) {
    std::optional<std::vector<JpegStrayBytes>> between_segments;
    std::vector<std::string_view> harmless_seen;
    std::uint64_t most_in_one_read = 0;
    for (const std::string& text : warnings) {
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            if (const auto count = parse_count(line)) {
                most_in_one_read = std::max(most_in_one_read, *count);
            } else if (const auto stray = parse_extraneous(line)) {
                if (!between_segments) {
                    between_segments = jpeg_stray_bytes_between_segments(file);
                }
                // Bytes left over inside a scan or before a restart marker: the decoder lost
                // its place in the data.
                if (std::find(between_segments->begin(), between_segments->end(), *stray) ==
                    between_segments->end()) {
                    return true;
                }
            } else if (mentions_any(line, LOST_DATA)) {
                return true;
            } else if (mentions_any(line, HARMLESS) &&
                       std::find(harmless_seen.begin(), harmless_seen.end(), line) ==
                           harmless_seen.end()) {
                harmless_seen.push_back(line);
            }
        }
    }
    // Only the first warning of a read is told: the others must be ones the file is known to
    // give, or they may hide lost data.
    if (most_in_one_read > 1) {
        if (!between_segments) {
            between_segments = jpeg_stray_bytes_between_segments(file);
        }
        return most_in_one_read > between_segments->size() + harmless_seen.size();
    }
    return false;
}

}  // namespace brimvane::detail
