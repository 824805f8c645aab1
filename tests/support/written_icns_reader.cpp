/*
 * Reads ICNS data back along three separate paths: a walk over the headers, the icns2png tool and
 * a Python script using Pillow. The walk yields entries that point into the caller's bytes, and is
 * accepted only if the table of contents agrees with it. The tool paths take a file on disk, parse
 * the text the tool prints, and pick up extracted pictures from a scratch folder that lives until
 * they are loaded. Disagreements about sizes or structure end in an Error, so a returned result
 * has passed that path's checks.
 */
#include "written_icns_reader.hpp"

#include <cstdint>
#include <regex>
#include <sstream>
#include <utility>

#include "brimvane/errors.hpp"
#include "reader_tools.hpp"
#include "written_png_reader.hpp"

namespace brimvane::test {
namespace {

namespace fs = std::filesystem;

// Four bytes of type and four of big-endian length: the file header, an entry header and a row of
// the table of contents all have this shape.
constexpr std::size_t HEADER_SIZE = 8;

// Does no bounds check: the caller must know that pos + 4 bytes exist. The bytes 00 00 01 08 give
// 264.
std::uint32_t big_endian(std::string_view bytes, std::size_t pos) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[pos + i]);
    }
    return value;
}

// Every entry the headers describe, from just after the file's own header to its end.
std::vector<IcnsEntry> walk_entries(std::string_view bytes) {
    std::vector<IcnsEntry> entries;
    std::size_t at = HEADER_SIZE;
    while (at < bytes.size()) {
        // At least one byte is left here, so one to seven bytes after the last entry are an error
        // and not ignored.
        if (bytes.size() - at < HEADER_SIZE) {
            throw Error("ICNS entry header cut short");
        }
        const std::size_t length = big_endian(bytes, at + 4);
        // The length counts the entry's own header. Anything below 8 would underflow the data size
        // further down, and 0 would keep the walk in place forever. Comparing with the bytes left,
        // not adding to `at`, avoids overflow.
        if (length < HEADER_SIZE || length > bytes.size() - at) {
            throw Error("ICNS entry " + std::string(bytes.substr(at, 4)) +
                        " has a length outside the file");
        }
        // For a length of 108 the data is the 100 bytes after the header. It is a view, so `bytes`
        // must outlive the entries.
        entries.push_back({std::string(bytes.substr(at, 4)),
                           bytes.substr(at + HEADER_SIZE, length - HEADER_SIZE)});
        at += length;
    }
    return entries;
}

// The table of contents' data: one type and one entry length for each entry after it.
std::vector<IcnsElement> listed_contents(std::string_view data) {
    // Each row takes 8 bytes, so 24 bytes list three entries. Empty data passes and lists nothing,
    // which then matches only a file without further entries.
    if (data.size() % HEADER_SIZE != 0) {
        throw Error("ICNS table of contents of a broken length");
    }
    std::vector<IcnsElement> listed;
    for (std::size_t at = 0; at < data.size(); at += HEADER_SIZE) {
        const std::size_t length = big_endian(data, at + 4);
        if (length < HEADER_SIZE) {
            throw Error("ICNS table of contents lists a length shorter than a header");
        }
        // Rows hold the full entry length; taking off the header makes them comparable with the
        // data sizes from elements_of.
        listed.push_back({std::string(data.substr(at, 4)), length - HEADER_SIZE});
    }
    return listed;
}

// The Pillow side: each picture's pixels into "{points}x{scale}.rgba" in the folder, and one line
// "points scale" per picture on the output.
constexpr std::string_view PILLOW_SCRIPT = R"(
import sys
from PIL import Image
path, folder = sys.argv[1], sys.argv[2]
with Image.open(path, formats=["ICNS"]) as probe:
    sizes = probe.info["sizes"]
for width, height, scale in sizes:
    with Image.open(path, formats=["ICNS"]) as image:
        image.size = (width, height, scale)
        image.load()
        if image.mode != "RGBA" or image.size != (width * scale, height * scale):
            sys.exit(f"picture {width}x{height}@{scale} reads as {image.mode} {image.size}")
        with open(f"{folder}/{width}x{scale}.rgba", "wb") as out:
            out.write(image.tobytes())
    print(width, height, scale)
)";

// Pillow comes with the system's Python; another Python on PATH may lack it.
constexpr std::string_view SYSTEM_PYTHON = "/usr/bin/python3";

// Reduces entries to type and data size, the form in which the table of contents and icns2png's
// listing can be compared with them.
std::vector<IcnsElement> elements_of(const std::vector<IcnsEntry>& entries) {
    std::vector<IcnsElement> elements;
    elements.reserve(entries.size());
    for (const IcnsEntry& entry : entries) {
        elements.push_back({entry.type, entry.data.size()});
    }
    return elements;
}

}  // namespace

std::vector<IcnsEntry> icns_entries(std::string_view bytes) {
    // The size test comes first because the length field read next lies in bytes 4 to 7.
    if (bytes.size() < HEADER_SIZE || bytes.substr(0, 4) != "icns") {
        throw Error("Not an ICNS file");
    }
    if (big_endian(bytes, 4) != bytes.size()) {
        throw Error("ICNS file length field does not match the file");
    }
    std::vector<IcnsEntry> entries = walk_entries(bytes);
    // The type is four characters, so the trailing space belongs to it.
    if (entries.empty() || entries.front().type != "TOC ") {
        throw Error("ICNS file does not start with its table of contents");
    }
    // Copied before the erase, which shifts another entry to the front. The view stays valid
    // because it points into `bytes`, not into the vector.
    const std::string_view contents = entries.front().data;
    entries.erase(entries.begin());
    // Vector equality compares count, order, types and sizes at once.
    if (listed_contents(contents) != elements_of(entries)) {
        throw Error("ICNS table of contents does not list the entries that follow it");
    }
    return entries;
}

std::vector<IcnsElement> icns_structure(std::string_view bytes) {
    return elements_of(icns_entries(bytes));
}

std::vector<IcnsElement> libicns_listing(const fs::path& file) {
    const ToolOutcome listing = run_tool({"icns2png", "-l", file.string()});
    if (listing.status != 0) {
        throw Error("icns2png refuses the file: " + listing.out);
    }
    static const std::regex FAMILY(R"(Icon family size is (\d+) bytes)");
    static const std::regex ENTRY(R"(^  '(.{4})' (.*)$)");
    // Two line endings are understood: "(1234 bytes)" fills the first group, "compressed to 567)"
    // the second.
    static const std::regex DATA_SIZE(R"(\((\d+) bytes\)$|compressed to (\d+)\)$)");
    std::smatch match;
    if (!std::regex_search(listing.out, match, FAMILY) ||
        std::stoull(match[1].str()) != fs::file_size(file)) {
        throw Error("icns2png gives another family size than the file's: " + listing.out);
    }
    std::vector<IcnsElement> elements;
    std::istringstream lines(listing.out);
    bool contents_first = false;
    for (std::string line; std::getline(lines, line);) {
        // Lines that are not entries, such as the family size, are passed over.
        if (!std::regex_match(line, match, ENTRY)) {
            continue;
        }
        // Both groups are copied out because the search below reuses `match`, and `rest` must
        // outlive the groups that search finds in it.
        const std::string type = match[1].str();
        const std::string rest = match[2].str();
        if (type == "TOC ") {
            // True only if no entry has been collected yet; a table listed later leaves it false
            // and fails the check after the loop.
            contents_first = elements.empty();
            continue;
        }
        if (!std::regex_search(rest, match, DATA_SIZE)) {
            throw Error("icns2png lists no data size for " + type);
        }
        elements.push_back({type, std::stoull(match[1].matched ? match[1].str() : match[2].str())});
    }
    if (!contents_first) {
        throw Error("icns2png lists no table of contents before the entries: " + listing.out);
    }
    return elements;
}

std::map<int, Image> libicns_pictures(const fs::path& file) {
    const ScratchFolder folder("brimvane-icns");
    if (run_tool({"icns2png", "-x", "-o", folder.path().string(), file.string()}).status != 0) {
        throw Error("icns2png cannot extract from the file");
    }
    // icns2png names each picture "{stem}_{width}x{height}x{depth}.png".
    static const std::regex NAME(R"(.*_(\d+)x(\d+)x32\.png)");
    std::map<int, Image> pictures;
    for (const fs::directory_entry& extracted : fs::directory_iterator(folder.path())) {
        const std::string file_name = extracted.path().filename().string();
        std::smatch match;
        if (!std::regex_match(file_name, match, NAME)) {
            throw Error("icns2png extracted an unexpected file: " + file_name);
        }
        Image image = decode_png(whole_file(extracted.path()));
        // Compares the decoded size with the one in the name, so that the map's key can be relied
        // on.
        if (image.width != std::stoi(match[1].str()) || image.height != std::stoi(match[2].str())) {
            throw Error("icns2png extracted a picture of another size than its name: " + file_name);
        }
        // emplace leaves an existing key alone and returns false, which exposes a second picture
        // of the same width.
        if (!pictures.emplace(image.width, std::move(image)).second) {
            throw Error("icns2png extracted two pictures of one size: " + file_name);
        }
    }
    return pictures;
}

std::vector<PillowPicture> pillow_pictures(const fs::path& file) {
    const ScratchFolder folder("brimvane-icns");
    // With -c, the arguments after the script become sys.argv[1], the file, and sys.argv[2], the
    // folder for the pixels.
    const ToolOutcome read = run_tool({std::string(SYSTEM_PYTHON), "-c", std::string(PILLOW_SCRIPT),
                                       file.string(), folder.path().string()});
    if (read.status != 0) {
        throw Error("Pillow refuses the ICNS file");
    }
    std::vector<PillowPicture> pictures;
    std::istringstream lines(read.out);
    int width = 0;
    int height = 0;
    int scale = 0;
    while (lines >> width >> height >> scale) {
        // 16 points at scale 2 make a side of 32 pixels.
        const int side = width * scale;
        PillowPicture picture{width, scale, {}};
        picture.image.width = side;
        picture.image.height = height * scale;
        // The name must match the one the script writes: 16 points at scale 2 are in "16x2.rgba".
        const std::string pixels = whole_file(
            folder.path() / (std::to_string(width) + "x" + std::to_string(scale) + ".rgba"));
        // Four bytes per pixel: a side of 32 needs exactly 32 * 32 * 4 = 4096 bytes. Only square
        // pictures are accepted, since the file name and PillowPicture carry just one side.
        if (width != height ||
            pixels.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4) {
            throw Error("Pillow gives a picture of another size than it lists");
        }
        picture.image.pixels.assign(pixels.begin(), pixels.end());
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

}  // namespace brimvane::test
