// Arbitrary bytes through the engine's own source readers: the BMP reader, the icon directory
// with the bitmap reader behind it, the GIF frame check and screen placement, the PNG, TIFF and
// WebP structure checks, and the JPEG marker walk behind the judgement of libjpeg's warnings and
// the count of scans. Only their two errors may come out, a decoded picture must be whole
// (positive sides and exactly four bytes per pixel), and a JPEG is refused exactly when it has
// more scans than the limit, each with room in the file for its marker and length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/byte_order.hpp"
#include "engine/decode/bmp_reader.hpp"
#include "engine/decode/container_checks.hpp"
#include "engine/decode/decode.hpp"
#include "engine/decode/gif_check.hpp"
#include "engine/decode/ico_reader.hpp"
#include "engine/decode/jpeg_markers.hpp"
#include "fuzz_support.hpp"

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
        switch (bytes[0] % 7) {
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
                (void)detail::gif_first_frame(file);
                detail::check_gif_first_frame(file);
                break;
            case 3:
                detail::check_png_data(file);
                break;
            case 4:
                (void)detail::read_tiff_first_page(file);
                break;
            case 5:
                detail::check_webp_chunks(file);
                break;
            default: {
                // Every run of stray bytes found must lie in the file, and the judgement of a
                // warning about one of them must follow from the walk.
                const auto stray = detail::jpeg_stray_bytes_between_segments(file);
                std::uint64_t total = 0;
                for (const detail::JpegStrayBytes& run : stray) {
                    require(run.count > 0, "an empty run of stray bytes");
                    total += run.count;
                }
                require(total <= file.size(), "more stray bytes than the file holds");
                const detail::JpegStrayBytes told =
                    stray.empty() ? detail::JpegStrayBytes{3, 0xd0} : stray.front();
                std::array<char, 96> warning{};
                std::snprintf(
                    warning.data(), warning.size(),
                    "VipsJpeg: Corrupt JPEG data: %u extraneous bytes before marker 0x%02x",
                    told.count, told.marker);
                const bool damage = detail::jpeg_warnings_mean_damage(
                    file, {"read gave 1 warnings", warning.data()});
                require(damage == stray.empty(), "a warning judged against the walk's findings");
                const std::size_t scans = detail::count_jpeg_scans(file);
                require(scans * 4 <= file.size(), "more scans counted than the file has room for");
                bool refused = false;
                try {
                    detail::check_jpeg_scans(file);
                } catch (const detail::UnreadableImage&) {
                    refused = true;
                }
                require(refused == (scans > detail::JPEG_SCAN_LIMIT), "the scan limit misjudged");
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
