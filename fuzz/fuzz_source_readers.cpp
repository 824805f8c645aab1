// Arbitrary bytes through the engine's own source readers: the BMP reader, the icon directory
// with the bitmap reader behind it, the GIF frame check and the JPEG scan count. Only their two
// errors may come out, a decoded picture must be whole (positive sides and exactly four bytes per
// pixel), and every scan counted must have room in the file for its marker and length.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bmp_reader.hpp"
#include "byte_order.hpp"
#include "fuzz_support.hpp"
#include "gif_check.hpp"
#include "ico_reader.hpp"
#include "internal.hpp"
#include "jpeg_scans.hpp"

namespace {

using namespace brimvane;
using fuzz::require;

void check_picture(const Image& image) {
    require(image.width > 0 && image.height > 0, "a decoded picture has an empty side");
    require(image.pixels.size() ==
                static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4,
            "a decoded picture's pixels do not match its sides");
}

// Pictures this large are left alone: a valid run-length stream of a few bytes may stand for a
// picture of any size up to the pixel budget, and filling that much memory only slows the search
// down (the budget itself is tested with the fault table).
constexpr std::uint64_t MOST_PIXELS = std::uint64_t{1} << 22;

bool claims_large_bmp(std::string_view file) {
    if (file.size() < 26) {
        return false;
    }
    const bool core = detail::read_u32_le(file, 14) == 12;
    const std::uint64_t width =
        core ? detail::read_u16_le(file, 18) : std::uint64_t{detail::read_u32_le(file, 18)};
    std::uint64_t height = core ? detail::read_u16_le(file, 20) : detail::read_u32_le(file, 22);
    if (!core && height >= 0x80000000U) {
        height = 0x100000000U - height;  // stored top-down
    }
    return width * height > MOST_PIXELS;
}

}  // namespace

// The first byte picks the reader; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string file(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    try {
        switch (bytes[0] % 4) {
            case 0:
                if (!claims_large_bmp(file)) {
                    check_picture(detail::read_bmp(file));
                }
                break;
            case 1: {
                const detail::IconEntry entry = detail::largest_icon_entry(file);
                require(entry.data.data() >= file.data() &&
                            entry.data.data() + entry.data.size() <= file.data() + file.size(),
                        "the chosen icon entry lies outside the file");
                if (!entry.png && std::uint64_t{entry.width} * entry.height <= MOST_PIXELS) {
                    check_picture(detail::read_icon_bitmap(entry.data));
                }
                break;
            }
            case 2:
                detail::check_gif_first_frame(file);
                break;
            default: {
                const std::size_t scans = detail::count_jpeg_scans(file);
                require(scans * 4 <= file.size(), "more scans counted than the file has room for");
                if (scans <= detail::JPEG_SCAN_LIMIT) {
                    detail::check_jpeg_scans(file);
                } else {
                    bool refused = false;
                    try {
                        detail::check_jpeg_scans(file);
                    } catch (const detail::UnreadableImage&) {
                        refused = true;
                    }
                    require(refused, "a JPEG over the scan limit passed");
                }
                break;
            }
        }
    } catch (const detail::UnreadableImage& error) {
        require(!std::string_view(error.what()).empty(), "an empty reason");
    } catch (const detail::OversizedImage&) {
    } catch (const std::exception& error) {
        fuzz::broken(std::string("not a reader's error: ") + error.what());
    }
    return 0;
}
