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

// A BMP holds the rectangle its data wrote, inside its picture, and no more than its data can
// reach: the whole picture only when every pixel is stored.
void check_bitmap(const PlacedImage& bitmap, std::string_view file) {
    require(bitmap.width > 0 && bitmap.height > 0, "a decoded picture has an empty side");
    const Image& written = bitmap.image;
    require(written.width >= 0 && written.height >= 0 && bitmap.left >= 0 && bitmap.top >= 0 &&
                bitmap.left + written.width <= bitmap.width &&
                bitmap.top + written.height <= bitmap.height,
            "the written rectangle does not lie in the picture");
    require(written.pixels.size() == static_cast<std::size_t>(written.width) *
                                         static_cast<std::size_t>(written.height) * 4,
            "the written pixels do not match the rectangle's sides");
    const std::uint64_t area = std::uint64_t{static_cast<std::uint32_t>(written.width)} *
                               static_cast<std::uint32_t>(written.height);
    require(area <= detail::run_length_reach(file.size()) ||
                (written.width == bitmap.width && written.height == bitmap.height),
            "run-length data reaches further than its bytes allow");
}

// Icon bitmaps this large are left alone: filling that much memory only slows the search down
// (the budget itself is tested with the fault table).
constexpr std::uint64_t MOST_PIXELS = std::uint64_t{1} << 22;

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
                check_bitmap(detail::read_bmp(file), file);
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
            case 2: {
                const detail::GifFirstFrame frame = detail::gif_first_frame(file);
                detail::check_gif_first_frame(file);
                // Alone, the frame fills its screen from the top left, and nothing else moves.
                const std::string alone = detail::gif_frame_alone(file);
                const detail::GifFirstFrame moved = detail::gif_first_frame(alone);
                require(alone.size() == file.size() && moved.left == 0 && moved.top == 0 &&
                            moved.width == frame.width && moved.height == frame.height &&
                            moved.screen_width == frame.width &&
                            moved.screen_height == frame.height,
                        "the frame alone is not the frame on a screen of its own size");
                detail::check_gif_first_frame(alone);
                break;
            }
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
