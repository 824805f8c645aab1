/*
 * Decodes ICO bytes through icotool and holds the result against the file's own directory. The
 * directory is checked first and gives the expected sides; the bytes then go to a scratch file,
 * icotool extracts PNGs beside it, and each is matched to its entry by the index in its name.
 * Images are returned in directory order, and an entry without an image, a wrong size or an extra
 * image throws Error.
 */
#include "written_ico_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "brimvane/errors.hpp"
#include "reader_tools.hpp"
#include "written_png_reader.hpp"

namespace brimvane::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t DIRECTORY_HEADER_SIZE = 6;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 16;

// Goes from the last byte down, so the first ends up lowest: 20 01 read with size 2 gives 0x0120,
// or 288. The caller must ensure the bytes exist, and `size` may be at most 4.
std::uint32_t little_endian(std::string_view bytes, std::size_t pos, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[pos + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The side of each entry as the directory lists it, once every entry's data is known to lie in
// the file (a file cut short fails here, whatever icotool makes of it).
std::vector<int> listed_sides(std::string_view bytes) {
    // The size test guards the reads after it: a reserved field that must be 0 and a type that
    // must be 1, for icons.
    if (bytes.size() < DIRECTORY_HEADER_SIZE || little_endian(bytes, 0, 2) != 0 ||
        little_endian(bytes, 2, 2) != 1) {
        throw Error("Not an ICO file");
    }
    const std::size_t count = little_endian(bytes, 4, 2);
    // Three entries end the directory at 6 + 16 * 3 = 54, the lowest offset at which image data
    // may start.
    const std::size_t directory_end = DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * count;
    if (count == 0 || directory_end > bytes.size()) {
        throw Error("ICO directory is empty or truncated");
    }
    std::vector<int> sides;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * i;
        const std::size_t size = little_endian(bytes, entry + 8, 4);
        const std::size_t offset = little_endian(bytes, entry + 12, 4);
        // The offset is checked before the subtraction, which would otherwise wrap around for an
        // offset past the end.
        if (offset < directory_end || offset > bytes.size() || size > bytes.size() - offset) {
            throw Error("ICO entry " + std::to_string(i + 1) + " lies outside the file");
        }
        const int side = static_cast<std::uint8_t>(bytes[entry]);
        // One byte cannot hold 256, so the format stores that side as 0.
        sides.push_back(side == 0 ? 256 : side);
    }
    return sides;
}

}  // namespace

std::vector<Image> decode_ico(std::string_view bytes) {
    const std::vector<int> sides = listed_sides(bytes);
    const ScratchFolder folder("brimvane-ico");
    const fs::path file = folder.path() / "read.ico";
    put_file(file, bytes);
    if (run_tool({"icotool", "-x", "-o", folder.path().string(), file.string()}).status != 0) {
        throw Error("icotool cannot read the ICO file");
    }
    // icotool names each entry "read_<index>_<width>x<height>x<depth>.png", counting from 1.
    std::map<std::size_t, fs::path> extracted;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        // The folder also holds read.ico, which the underscore in the prefix keeps out.
        if (name.starts_with("read_") && name.ends_with(".png")) {
            // Parsing starts after the five characters of "read_" and stops at the next
            // underscore, so "read_2_32x32x32.png" gives 2. Keying by number is needed because
            // directory iteration has no set order.
            extracted[std::strtoul(name.c_str() + 5, nullptr, 10)] = entry.path();
        }
    }
    std::vector<Image> images;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const auto found = extracted.find(i + 1);
        if (found == extracted.end()) {
            throw Error("icotool gave back no image for ICO entry " + std::to_string(i + 1));
        }
        Image image = decode_png(whole_file(found->second));
        // Both dimensions are held against the one listed side, so only square images pass.
        if (image.width != sides[i] || image.height != sides[i]) {
            throw Error("ICO entry " + std::to_string(i + 1) + " is not of its listed size");
        }
        images.push_back(std::move(image));
    }
    // By now each listed entry has its image, so a difference in count means additional ones.
    if (extracted.size() != sides.size()) {
        throw Error("icotool found other entries than the directory lists");
    }
    return images;
}

}  // namespace brimvane::test
