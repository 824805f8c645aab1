/*
 * Tests signatures in turn and returns at the first match, leaving the scan for an SVG root
 * element to last.
 */
#include "source_format.hpp"

#include "common/byte_order.hpp"
#include "svg_document.hpp"

namespace brimvane::detail {

ImageType recognise(std::string_view bytes) {
    const auto starts = [bytes](std::string_view magic) {
        // substr stops at the end of the content, so shorter content compares unequal.
        return bytes.substr(0, magic.size()) == magic;
    };
    if (starts(PNG_SIGNATURE)) {
        return ImageType::png;
    }
    if (starts("\xff\xd8\xff")) {
        return ImageType::jpeg;
    }
    if (starts("GIF87a") || starts("GIF89a")) {
        return ImageType::gif;
    }
    // RIFF also holds WAV and AVI, so bytes 8 to 11 decide; the size test keeps substr from
    // throwing.
    if (starts("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") {
        return ImageType::webp;
    }
    // Classic and big TIFF, in either byte order.
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
        starts(std::string_view("II+\0", 4)) || starts(std::string_view("MM\0+", 4))) {
        return ImageType::tiff;
    }
    if (starts("BM")) {
        return ImageType::bmp;
    }
    // Without the explicit length the view would be empty and match everything.
    if (starts(std::string_view("\0\0\1\0", 4))) {
        return ImageType::ico;
    }
    // SVG, or SVGZ (gzip, whose text is checked once unpacked).
    if (is_gzip(bytes) || looks_like_svg(bytes)) {
        return ImageType::svg;
    }
    return ImageType::unknown;
}

}  // namespace brimvane::detail
