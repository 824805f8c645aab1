// The image library's part of decoding: one loader per format, the GIF screen and TIFF samples as
// the files mean them, colour profiles and band layouts to 8-bit sRGB with alpha, and the rows
// streamed into an Image.

#include "library_decode.hpp"

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/parallel.hpp"
#include "container_checks.hpp"
#include "gif_check.hpp"
#include "image_library.hpp"
#include "jpeg_markers.hpp"
#include "library_source.hpp"
#include "turn.hpp"

namespace brimvane::detail {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

VImage to_uchar(const VImage& image) {
    if (image.format() == VIPS_FORMAT_UCHAR) {
        return image;
    }
    return image.round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
}

// Rows asked of libvips at a time: enough to keep its per-request cost small, few enough that a
// strip stays a fraction of the picture.
constexpr int STRIP_ROWS = 64;

// Runs the pipeline behind `image` (8-bit, four bands) straight into a new Image, a strip of rows
// at a time from top to bottom, as a sequentially read file allows: the picture is held once, in
// the Image, rather than also in a whole-picture buffer of the library's. A stopped run ends the
// decoding between strips. `file_bytes` is the size of the data the picture is read from.
Image from_vips(const VImage& image, std::size_t file_bytes, const std::stop_token& stop) {
    if (image.bands() != 4 || image.format() != VIPS_FORMAT_UCHAR) {
        throw Error("The image library produced an unexpected pixel layout.");
    }
    Image out;
    out.width = image.width();
    out.height = image.height();
    const std::size_t row_bytes = static_cast<std::size_t>(out.width) * 4;
    const std::size_t total = row_bytes * static_cast<std::size_t>(out.height);
    const std::size_t first_strip = row_bytes * static_cast<std::size_t>(STRIP_ROWS);
    out.pixels.reserve(
        std::min(total, std::max(first_strip, file_bytes * BYTES_FOR_EACH_FILE_BYTE)));
    const std::unique_ptr<VipsRegion, decltype(&g_object_unref)> region(
        vips_region_new(image.get_image()), &g_object_unref);
    if (!region) {
        throw vips::VError();
    }
    for (int top = 0; top < out.height; top += STRIP_ROWS) {
        throw_if_stopped(stop);
        VipsRect strip{0, top, out.width, std::min(STRIP_ROWS, out.height - top)};
        if (vips_region_prepare(region.get(), &strip) != 0) {
            throw vips::VError();
        }
        // Once the rows outgrow what the file's size accounts for, the whole picture is reserved:
        // the system lends its pages only as rows fill them, so memory still follows the rows,
        // and the rows copied over are at most that first share.
        const std::size_t filled = row_bytes * static_cast<std::size_t>(top + strip.height);
        if (filled > out.pixels.capacity()) {
            out.pixels.reserve(total);
        }
        out.pixels.resize(filled);
        for (int y = top; y < top + strip.height; ++y) {
            std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * row_bytes,
                        VIPS_REGION_ADDR(region.get(), 0, y), row_bytes);
        }
    }
    return out;
}

// libvips takes the first extra sample of a TIFF for alpha, whatever the file says it is. One
// marked unspecified carries neither colour nor transparency, and is left out.
VImage without_unspecified_samples(VImage image, const TiffFirstPage& page) {
    const int colour = image.bands() - static_cast<int>(page.extra_samples);
    if (page.extra_samples == 0 || page.first_extra_is_alpha || colour < 1) {
        return image;
    }
    return image.extract_band(0, VImage::option()->set("n", colour));
}

// Loads `bytes` with the one loader of `format`, decoded at 1/`shrink` of its size when above 1
// (JPEG scales in the DCT domain, far cheaper than decoding every pixel). Sequential access
// decodes straight into the memory copy that follows; a truncated file is an error rather than
// an image with a grey or black tail. `bytes` must outlive the image. The loader stops reading
// when the calling thread's run is stopped.
VImage load(std::string_view bytes, ImageType format, const std::stop_token& stop, int shrink = 1) {
    VImage (*loader)(vips::VSource, vips::VOption*) = nullptr;
    switch (format) {
        case ImageType::jpeg:
            loader = &VImage::jpegload_source;
            break;
        case ImageType::png:
            loader = &VImage::pngload_source;
            break;
        case ImageType::gif:
            loader = &VImage::gifload_source;
            break;
        case ImageType::tiff:
            loader = &VImage::tiffload_source;
            break;
        case ImageType::webp:
            loader = &VImage::webpload_source;
            break;
        default:
            throw UnreadableImage("no loader for this content");
    }
    const vips::VSource source = stoppable_source(bytes, stop);
    // The loader takes the options over, whether it succeeds or throws.
    auto* options = VImage::option()
                        ->set("access", VIPS_ACCESS_SEQUENTIAL)
                        ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    if (shrink > 1 && format == ImageType::jpeg) {
        options->set("shrink", shrink);
    } else if (shrink > 1 && format == ImageType::webp) {
        options->set("scale", 1.0 / shrink);
    }
    VImage image = loader(source, options);
    if (format == ImageType::tiff) {
        image = without_unspecified_samples(image, read_tiff_first_page(bytes));
    }
    return image;
}

// Converts an embedded colour profile to sRGB. A broken profile is ignored (the pixels are then
// taken as they are), since a picture with slightly off colours beats no picture. The profile is
// read when the conversion is set up, before any pixel is decoded, so a broken one is refused
// here and the pixels can still be read through the other route.
VImage profile_to_srgb(const VImage& image) {
    if (image.get_typeof("icc-profile-data") == 0) {
        return image;
    }
    try {
        return image.icc_transform("srgb", VImage::option()->set("embedded", true));
    } catch (const vips::VError&) {
        vips_error_clear();
        return image;
    }
}

// Any band layout and depth (grey, grey with alpha, 16-bit, CMYK, float) to 8-bit sRGB with alpha.
VImage to_rgba8(VImage image) {
    VipsInterpretation interpretation = vips_image_guess_interpretation(image.get_image());
    if (image.format() == VIPS_FORMAT_USHORT && interpretation != VIPS_INTERPRETATION_RGB16 &&
        interpretation != VIPS_INTERPRETATION_GREY16) {
        interpretation =
            image.bands() >= 3 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16;
    }
    if (interpretation != image.interpretation()) {
        image = image.copy(VImage::option()->set("interpretation", interpretation));
    }
    if (interpretation != VIPS_INTERPRETATION_sRGB) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    image = to_uchar(image);
    if (image.bands() == 3) {
        image = image.bandjoin_const({255});
    } else if (image.bands() > 4) {
        image = image.extract_band(0, VImage::option()->set("n", 4));
    }
    return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The part of `image`, stored with `orientation`, that shows as the centred square; `square` is
// set to where that lies in the displayed picture.
VImage centred_square_of(const VImage& image, int orientation, Rect& square) {
    const bool swapped = swaps_sides(orientation);
    square = centred_square(swapped ? image.height() : image.width(),
                            swapped ? image.width() : image.height());
    const Rect stored = stored_area(orientation, image.width(), image.height(), square);
    return image.extract_area(stored.left, stored.top, stored.width, stored.height);
}

// The picture of `image` (8-bit, 4 bands) streamed into `source`, and the library's hold on the
// file let go: the loader reports the end of a file only once the last reference to it goes,
// which also frees its buffers before the picture is turned.
void stream_into(PlacedImage& source, VImage& image, std::size_t file_bytes,
                 const std::stop_token& stop) {
    source.image = from_vips(image, file_bytes, stop);
    image = VImage();
}

// libnsgif paints the screen around the first frame opaque black, and renders a frame alone when
// the screen is wider or taller than 2048 pixels, as large as the frame's far corner. The frame is
// decoded alone instead (`image`, from gif_frame_alone) and kept at its place on its screen,
// transparent around it, so that a small frame on a large screen costs the frame; a frame
// reaching past the screen widens it, as the library does.
PlacedImage placed_frame(VImage& image, const GifFirstFrame& frame, FitMode fit,
                         std::size_t file_bytes, const std::stop_token& stop) {
    PlacedImage source;
    source.width = static_cast<int>(std::max(frame.screen_width, frame.left + frame.width));
    source.height = static_cast<int>(std::max(frame.screen_height, frame.top + frame.height));
    source.left = static_cast<int>(frame.left);
    source.top = static_cast<int>(frame.top);
    check_pixel_budget(static_cast<std::uint64_t>(source.width),
                       static_cast<std::uint64_t>(source.height));
    const int shown_width = std::min(static_cast<int>(frame.width), image.width());
    const int shown_height = std::min(static_cast<int>(frame.height), image.height());
    const bool sparse = source.left != 0 || source.top != 0 || shown_width != source.width ||
                        shown_height != source.height;
    if (shown_width <= 0 || shown_height <= 0) {
        image = VImage();
        return source;
    }
    image = image.extract_area(0, 0, shown_width, shown_height);
    // Every "cover" rendering reads the centred square alone; a sparse source is cut to it when
    // rendered.
    if (fit == FitMode::cover && !sparse) {
        Rect square;
        image = centred_square_of(image, 1, square);
        source.left = square.left;
        source.top = square.top;
    }
    image = to_rgba8(profile_to_srgb(image));
    stream_into(source, image, file_bytes, stop);
    return source;
}

}  // namespace

// Shrink-on-load keeps this much more source than the largest rendering needs: the codec's
// reduced decode is a box filter, and only with this much room does the Lanczos pass that follows
// bring detailed photos within half a level of a full-resolution rendering (bench/RESULTS.md).
constexpr double SHRINK_MARGIN = 4.0;

// The largest codec shrink (8, 4 or 2; 1 for none) after which the picture still has at least
// SHRINK_MARGIN times the pixels the largest size needs along the side that decides its scale:
// the longer side for "contain", the shorter one for "cover" and "stretch". Only JPEG and WebP
// decode at a reduced scale.
int load_shrink(ImageType format, int width, int height, FitMode fit,
                const std::vector<int>& sizes) {
    if (format != ImageType::jpeg && format != ImageType::webp) {
        return 1;
    }
    const int largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    if (largest <= 0) {
        return 1;
    }
    const double side = scale_deciding_side(fit, width, height);
    for (const int shrink : {8, 4, 2}) {
        if (std::floor(side / shrink) >= SHRINK_MARGIN * largest) {
            return shrink;
        }
    }
    return 1;
}

// A picture in one of the five formats libvips decodes for the engine.
PlacedImage decode_with_library(std::string_view bytes, ImageType format, const fs::path& path,
                                FitMode fit, const std::vector<int>& sizes,
                                const std::stop_token& stop) {
    const DecodingTurn turn(stop);
    // Start from a clean slate so that a failure reports only its own messages.
    vips_error_clear();
    take_warnings();
    bool header_read = false;
    try {
        const GifFirstFrame frame =
            format == ImageType::gif ? gif_first_frame(bytes) : GifFirstFrame{};
        if (frame.width > 0 && frame.height > 0) {
            const std::string alone = gif_frame_alone(bytes);
            VImage image = load(alone, format, stop);
            header_read = true;
            return placed_frame(image, frame, fit, alone.size(), stop);
        }
        VImage image = load(bytes, format, stop);
        header_read = true;
        const int orientation =
            image.get_typeof("orientation") != 0 ? image.get_int("orientation") : 1;
        const bool swapped = swaps_sides(orientation);
        PlacedImage source;
        source.width = swapped ? image.height() : image.width();
        source.height = swapped ? image.width() : image.height();
        // The size the header claims decides, not the size a reduced decode would have: a
        // small file that claims billions of pixels is refused before any decoding.
        check_pixel_budget(static_cast<std::uint64_t>(image.width()),
                           static_cast<std::uint64_t>(image.height()));
        const int shrink = load_shrink(format, image.width(), image.height(), fit, sizes);
        if (shrink > 1) {
            image = load(bytes, format, stop, shrink);
            source.reduced = true;
        }
        // Every "cover" rendering reads the centred square alone, so only that is kept: at its
        // place in the picture, or standing for it when reduced.
        if (fit == FitMode::cover) {
            Rect square;
            image = centred_square_of(image, orientation, square);
            if (!source.reduced) {
                source.left = square.left;
                source.top = square.top;
            }
        }
        // The picture streams from the file into the Image as stored; one to be turned or
        // mirrored is turned from there, at four bytes a pixel whatever the file's format.
        image = to_rgba8(profile_to_srgb(image));
        stream_into(source, image, bytes.size(), stop);
        if (format == ImageType::jpeg && jpeg_warnings_mean_damage(bytes, take_warnings())) {
            throw UnreadableImage(DAMAGED);
        }
        if (orientation >= 2 && orientation <= 8) {
            source.image = turned(source.image, orientation, stop);
        }
        return source;
    } catch (const vips::VError& error) {
        // A stopped run makes the loader's reads fail: that is no fault of the file.
        throw_if_stopped(stop);
        if (header_read || says_cut_or_damaged(error.what())) {
            throw_data_error(error, path);
        }
        throw_library_error(error, path);
    }
}

}  // namespace brimvane::detail
