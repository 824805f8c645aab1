/*
 * Packs finished PNG files into one ICNS container, and works out which of a list of sizes such a
 * container can hold. The encoder rejects bad input before it builds anything, then spreads the
 * pictures over the types that share their size. File length, table of contents and data are all
 * written from that one list of entries, so their order and lengths agree. The entries only view
 * the caller's PNG bytes, which are copied once, into the finished string.
 */
#include "icns_writer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "brimvane/errors.hpp"
#include "common/byte_order.hpp"

namespace brimvane {
namespace {

using detail::append_u32_be;
using detail::ICNS_TYPES;
using detail::IcnsPicture;
using detail::IcnsType;
using detail::read_u32_be;

constexpr std::string_view ICNS_MAGIC = "icns";
constexpr std::string_view TABLE_OF_CONTENTS = "TOC ";
// Every length field of the file counts the 8-byte header (code and length) before it.
constexpr std::size_t HEADER_SIZE = 8;
// The PNG signature, then the IHDR chunk's length and type, then its width and height.
constexpr std::size_t PNG_WIDTH_AT = 16;
constexpr std::size_t PNG_HEIGHT_AT = 20;

bool has_type(int size) {
    return std::any_of(ICNS_TYPES.begin(), ICNS_TYPES.end(),
                       [size](const IcnsType& type) { return type.pixels == size; });
}

// A PNG file whose header says it is `size` pixels square.
bool is_png_of_size(std::string_view png, int size) {
    // The length is tested first because the reads after it need 24 bytes to be there. Only the
    // signature and the start of IHDR are looked at; the picture itself is not decoded.
    if (png.size() < PNG_HEIGHT_AT + 4 || !png.starts_with(detail::PNG_SIGNATURE) ||
        png.substr(PNG_WIDTH_AT - 4, 4) != "IHDR") {
        return false;
    }
    const auto side = static_cast<std::uint32_t>(size);
    return read_u32_be(png, PNG_WIDTH_AT) == side && read_u32_be(png, PNG_HEIGHT_AT) == side;
}

void check_pictures(const std::vector<IcnsPicture>& pictures) {
    if (pictures.empty()) {
        throw InvalidValue("An ICNS file needs at least one picture");
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const IcnsPicture& picture = pictures[i];
        if (!has_type(picture.size)) {
            throw InvalidValue("No ICNS type holds a picture of " + std::to_string(picture.size) +
                               " pixels");
        }
        // Compares with the pictures already passed, so sizes 256, 512, 256 fail at the third.
        // Without this, entries_for would take the first 256 and drop the other unnoticed.
        for (std::size_t j = 0; j < i; ++j) {
            if (pictures[j].size == picture.size) {
                throw InvalidValue("An ICNS file holds one picture of each size, not two of " +
                                   std::to_string(picture.size) + " pixels");
            }
        }
        if (!is_png_of_size(picture.png, picture.size)) {
            throw InvalidValue("ICNS picture data is not a PNG of " + std::to_string(picture.size) +
                               " pixels");
        }
    }
}

// One entry of the file: its type, and the PNG that it holds.
struct Entry {
    std::string_view code;
    std::string_view png;
};

// Walks the types, not the pictures, so the entries follow the order of ICNS_TYPES whatever order
// the caller used. One picture can fill several entries: 256 pixels goes in under both ic08 and
// ic13.
std::vector<Entry> entries_for(const std::vector<IcnsPicture>& pictures) {
    std::vector<Entry> entries;
    for (const IcnsType& type : ICNS_TYPES) {
        const auto picture =
            std::find_if(pictures.begin(), pictures.end(),
                         [&type](const IcnsPicture& p) { return p.size == type.pixels; });
        if (picture != pictures.end()) {
            entries.push_back({type.code, picture->png});
        }
    }
    return entries;
}

// An entry's length field: its header and its data.
std::uint32_t entry_length(std::size_t data_size) {
    // The cast would drop high bits, so encode_icns compares the whole file with the 32-bit limit
    // before it calls this.
    return static_cast<std::uint32_t>(HEADER_SIZE + data_size);
}

void append_header(std::string& out, std::string_view code, std::uint32_t length) {
    out.append(code);
    append_u32_be(out, length);
}

}  // namespace

std::string encode_icns(const std::vector<IcnsPicture>& pictures) {
    check_pictures(pictures);
    const std::vector<Entry> entries = entries_for(pictures);

    // The table repeats each entry's 8-byte header without its data. A single 16-pixel PNG of 100
    // bytes gives a table of 8 and a file of 8 + 8 + 8 + 108 = 132 bytes.
    const std::size_t contents_size = HEADER_SIZE * entries.size();
    std::uint64_t file_size = HEADER_SIZE + HEADER_SIZE + contents_size;
    for (const Entry& entry : entries) {
        file_size += HEADER_SIZE + entry.png.size();
    }
    if (file_size > std::numeric_limits<std::uint32_t>::max()) {
        throw InvalidValue("Too much image data for one ICNS file");
    }

    std::string out;
    out.reserve(file_size);
    append_header(out, ICNS_MAGIC, static_cast<std::uint32_t>(file_size));
    append_header(out, TABLE_OF_CONTENTS, entry_length(contents_size));
    for (const Entry& entry : entries) {
        append_header(out, entry.code, entry_length(entry.png.size()));
    }
    for (const Entry& entry : entries) {
        append_header(out, entry.code, entry_length(entry.png.size()));
        out.append(entry.png);
    }
    return out;
}

namespace detail {

std::vector<int> icns_sizes(const std::vector<int>& sizes) {
    std::vector<int> held;
    for (const int size : sizes) {
        if (has_type(size)) {
            held.push_back(size);
        }
    }
    // std::unique removes only neighbouring repeats, so the sort has to come first: 32, 16, 48, 32
    // is held as 32, 16, 32 and ends as 16, 32.
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    return held;
}

}  // namespace detail

}  // namespace brimvane
