/*
 * Compares one ICNS file with the PNG files of the same run in three passes: its raw entries byte
 * for byte, then the pictures libicns extracts, then those Pillow reads, the last two by decoded
 * pixels. The sides gathered in the first pass decide what libicns is expected to extract in the
 * second.
 */
#include "icns_checks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "file_io.hpp"
#include "written_icns_reader.hpp"
#include "written_png_reader.hpp"

namespace brimvane::test {

void expect_icns_of_pngs(const fs::path& icns, const fs::path& png_folder, const std::string& base,
                         const std::vector<std::string>& types) {
    SCOPED_TRACE(icns.string());
    const std::string bytes = read_file(icns);
    // The references png_of returns stay valid while later sides are added, since std::map does
    // not move its nodes.
    std::map<int, std::string> pngs;  // by side, as the run wrote them
    const auto png_of = [&](int side) -> const std::string& {
        const auto found = pngs.find(side);
        if (found != pngs.end()) {
            return found->second;
        }
        const std::string name = base + "_" + std::to_string(side) + "x" + std::to_string(side);
        return pngs[side] = read_file(png_folder / (name + ".png"));
    };

    std::vector<std::string> found_types;
    std::vector<IcnsElement> elements;
    std::set<int> sides;
    for (const IcnsEntry& entry : icns_entries(bytes)) {
        const Image picture = decode_png(entry.data);
        EXPECT_EQ(entry.data, png_of(picture.width)) << entry.type;
        found_types.push_back(entry.type);
        elements.push_back({entry.type, entry.data.size()});
        sides.insert(picture.width);
    }
    EXPECT_EQ(found_types, types);
    EXPECT_EQ(libicns_listing(icns), elements);

    std::set<int> extracted;
    for (const auto& [side, picture] : libicns_pictures(icns)) {
        EXPECT_EQ(picture.pixels, decode_png(png_of(side)).pixels) << "libicns, " << side;
        extracted.insert(side);
    }
    // With entries of 16, 256 and 512 pixels, libicns has to extract exactly 256 and 512.
    std::set<int> known_to_libicns;
    for (const int side : {256, 512, 1024}) {
        if (sides.contains(side)) {
            known_to_libicns.insert(side);
        }
    }
    EXPECT_EQ(extracted, known_to_libicns);

    const std::vector<PillowPicture> read = pillow_pictures(icns);
    EXPECT_EQ(read.size(), types.size());
    for (const PillowPicture& picture : read) {
        // A picture of 16 points at scale 2 is compared with the 32 pixel file.
        const int side = picture.points * picture.scale;
        EXPECT_EQ(picture.image.pixels, decode_png(png_of(side)).pixels)
            << "Pillow, " << picture.points << "@" << picture.scale << "x";
    }
}

}  // namespace brimvane::test
