#pragma once
// The ICNS container (macOS icons): 'icns' and the file's length, a table of contents, then one
// entry per type, each holding a PNG file as it is. docs/ICNS.md gives the sources and the
// reasons for the types chosen.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace brimvane::detail {

// One type of picture an ICNS file holds: its four-character code, and its side in points and
// pixels (twice the points for the Retina "@2x" types).
struct IcnsType {
    std::string_view code;
    int points = 0;
    int pixels = 0;
};

// The types the writer uses, in file order: every type that macOS 10.7 and later show from PNG
// data, in Finder, the Dock and Launchpad, standalone and in an application bundle. No 48 or
// 64 pixel @1x type (icp6 shows nowhere from PNG) and no RGB / mask or ARGB types, which only
// systems before 10.7 need.
inline constexpr std::array<IcnsType, 10> ICNS_TYPES = {{
    {"icp4", 16, 16},
    {"icp5", 32, 32},
    {"ic11", 16, 32},
    {"ic12", 32, 64},
    {"ic07", 128, 128},
    {"ic08", 256, 256},
    {"ic13", 128, 256},
    {"ic09", 512, 512},
    {"ic14", 256, 512},
    {"ic10", 512, 1024},
}};

// The sizes of `sizes` that some ICNS type holds, ascending and each once.
std::vector<int> icns_sizes(const std::vector<int>& sizes);

// One picture for an ICNS file: its side in pixels and the bytes of its PNG file.
struct IcnsPicture {
    int size = 0;
    std::string_view png;
};

}  // namespace brimvane::detail

namespace brimvane {

// The complete ICNS file holding each picture under every type of its size, with a table of
// contents; the PNG bytes go in unchanged. Throws InvalidValue when `pictures` is empty, names a
// size twice or a size no type holds, or holds data that is not a PNG of its size, and when the
// file would outgrow the format's 32-bit lengths.
std::string encode_icns(const std::vector<detail::IcnsPicture>& pictures);

}  // namespace brimvane
