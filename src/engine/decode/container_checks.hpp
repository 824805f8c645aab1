#pragma once
// Checks of a PNG, TIFF or WebP file's structure before the image library decodes it. libpng
// skips the checksum of the compressed pixel data, and the libraries tell a file cut short each in
// their own words, some only once half a picture has been filled in. Data that ends early or
// contradicts itself throws UnreadableImage(DAMAGED); a header that claims more pixels than the
// budget allows throws OversizedImage (decode.hpp).

#include <cstdint>
#include <stop_token>
#include <string_view>

namespace brimvane::detail {

// Throws unless the PNG `file` holds its pixel data whole: every chunk up to the end chunk
// complete, the critical chunks and the transparency with right checksums, and the image data one
// zlib stream with a right checksum that inflates to exactly the rows the header promises.
// A requested `stop` ends the inflating with Cancelled.
void check_png_data(std::string_view file, const std::stop_token& stop = {});

// What the first page of a TIFF says about its samples beyond the colour ones.
struct TiffFirstPage {
    std::uint32_t extra_samples = 0;
    bool first_extra_is_alpha = false;
};

// Reads the first directory of the TIFF `file` (the page that is decoded). Throws unless it and
// every strip or tile it points at lie inside the file, and a palette picture has a colour map.
TiffFirstPage read_tiff_first_page(std::string_view file);

// Throws unless the WebP `file` holds every chunk its container announces, an image among them.
void check_webp_chunks(std::string_view file);

}  // namespace brimvane::detail
