#include "jpeg_scans.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#include "internal.hpp"

namespace brimvane::detail {

namespace {

constexpr unsigned char SOS = 0xDA;
constexpr unsigned char EOI = 0xD9;

// Markers without a length: RST0 to RST7, TEM and SOI; a zero after 0xFF is a stuffed data byte.
bool stands_alone(unsigned char code) {
    return code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7);
}

}  // namespace

std::size_t count_jpeg_scans(std::string_view file) {
    std::size_t scans = 0;
    // Past the start-of-image marker. Every segment is skipped by its length; between segments
    // (in a scan's coded data or stray bytes) the next marker is the next 0xFF that is neither
    // fill, stuffing nor a restart, as the decoder reads it.
    std::size_t at = 2;
    while (at < file.size()) {
        const void* found = std::memchr(file.data() + at, 0xFF, file.size() - at);
        if (found == nullptr) {
            break;
        }
        std::size_t code_at =
            static_cast<std::size_t>(static_cast<const char*>(found) - file.data());
        while (code_at < file.size() && static_cast<unsigned char>(file[code_at]) == 0xFF) {
            ++code_at;
        }
        if (code_at >= file.size()) {
            break;
        }
        const auto code = static_cast<unsigned char>(file[code_at]);
        if (code == EOI) {
            break;
        }
        if (stands_alone(code)) {
            at = code_at + 1;
            continue;
        }
        if (code_at + 2 >= file.size()) {
            break;
        }
        const std::size_t length =
            static_cast<std::size_t>((static_cast<unsigned char>(file[code_at + 1]) << 8) |
                                     static_cast<unsigned char>(file[code_at + 2]));
        if (length < 2) {
            break;  // the decoder refuses such a segment itself
        }
        if (code == SOS) {
            ++scans;
        }
        at = code_at + 1 + length;
    }
    return scans;
}

void check_jpeg_scans(std::string_view file) {
    const std::size_t scans = count_jpeg_scans(file);
    if (scans > JPEG_SCAN_LIMIT) {
        throw UnreadableImage(fmt::format("the JPEG has {} scans, more than the {} accepted", scans,
                                          JPEG_SCAN_LIMIT));
    }
}

}  // namespace brimvane::detail
