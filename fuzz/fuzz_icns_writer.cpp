// ICNS files: random renderings at random sets of the sizes ICNS types hold, encoded by our PNG
// encoder and written by encode_icns, always parse back. Sizes from 256 up take one fixed picture
// each, encoded once at start-up: under the sanitizers a 1024-pixel PNG takes seconds, and what the
// container does with an entry does not depend on its pixels. The headers and the table of contents
// describe exactly the entries, each entry holds its PNG as it was given, libicns (`icns2png -l`)
// lists the same entries, and Pillow reads every picture back to the rendering's pixels.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brimvane/converter.hpp"
#include "engine/encode/icns_writer.hpp"
#include "engine/encode/png/png_encoder.hpp"
#include "fuzz_renderings.hpp"
#include "fuzz_support.hpp"
#include "written_icns_reader.hpp"

namespace {

using namespace brimvane;
using detail::ICNS_TYPES;
using fuzz::ByteSource;
using fuzz::rendering;
using fuzz::require;

// A rendering made from its side alone, for the large sizes.
Image fixed_rendering(int side) {
    std::string seed;
    for (int i = 0; i < 61; ++i) {
        seed.push_back(static_cast<char>(side * 7 + i * 37));
    }
    ByteSource source(seed);
    return rendering(side, source);
}

struct Encoded {
    Image image;
    std::string png;
};

// The large sizes' pictures, made before the first input.
std::map<int, Encoded>& large_pictures() {
    static std::map<int, Encoded> pictures;
    return pictures;
}

Encoded picture_of(int side, ByteSource& source) {
    const auto large = large_pictures().find(side);
    if (large != large_pictures().end()) {
        return large->second;
    }
    Encoded encoded{rendering(side, source), {}};
    encoded.png = encode_png(encoded.image);
    return encoded;
}

// A set of the sizes the types hold, mostly small (they are cheap, so more inputs run); the
// sizes from 256 up come in about one input in eight each.
std::set<int> picture_sizes(ByteSource& source) {
    std::set<int> sizes;
    const std::uint8_t small = source.next();
    const std::uint8_t large = source.next();
    for (const int size : {16, 32, 64, 128}) {
        if ((small & static_cast<unsigned>(size)) != 0) {
            sizes.insert(size);
        }
    }
    for (const int size : {256, 512, 1024}) {
        if (large % 8 == size / 256) {
            sizes.insert(size);
        }
    }
    if (sizes.empty()) {
        sizes.insert(16 << (small % 4));
    }
    return sizes;
}

void check_round_trip(std::string_view data) {
    ByteSource source(data);
    std::vector<Image> images;
    std::vector<std::string> pngs;
    for (const int size : picture_sizes(source)) {
        Encoded picture = picture_of(size, source);
        images.push_back(std::move(picture.image));
        pngs.push_back(std::move(picture.png));
    }
    std::vector<detail::IcnsPicture> pictures;
    for (std::size_t i = 0; i < images.size(); ++i) {
        pictures.push_back({images[i].width, pngs[i]});
    }
    const std::string file = encode_icns(pictures);

    // Each type of each picture's size, in the order of the types.
    std::vector<test::IcnsElement> expected;
    std::vector<std::string_view> expected_data;
    for (const detail::IcnsType& type : ICNS_TYPES) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            if (images[i].width == type.pixels) {
                expected.push_back({std::string(type.code), pngs[i].size()});
                expected_data.push_back(pngs[i]);
            }
        }
    }
    const std::vector<test::IcnsEntry> entries = test::icns_entries(file);
    require(test::icns_structure(file) == expected, "entries other than the pictures' types");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        require(entries[i].data == expected_data[i], "an entry holds other bytes than its PNG");
    }

    const auto path = fuzz::scratch_folder() / "round_trip.icns";
    fuzz::write_whole_file(path, file);
    require(test::libicns_listing(path) == expected, "icns2png lists other entries");
    const std::vector<test::PillowPicture> read = test::pillow_pictures(path);
    require(read.size() == expected.size(), "Pillow reads another number of pictures");
    for (const test::PillowPicture& picture : read) {
        const int side = picture.points * picture.scale;
        bool same = false;
        for (const Image& image : images) {
            same = same || (image.width == side && image.pixels == picture.image.pixels);
        }
        require(same, "Pillow reads other pixels");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    for (const int side : {256, 512, 1024}) {
        Encoded encoded{fixed_rendering(side), {}};
        encoded.png = encode_png(encoded.image);
        large_pictures().emplace(side, std::move(encoded));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    check_round_trip(std::string_view(reinterpret_cast<const char*>(bytes), size));
    return 0;
}
