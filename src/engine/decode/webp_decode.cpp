#include "webp_decode.hpp"

#include <webp/decode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "library_decode.hpp"
#include "source_format.hpp"
#include "turn.hpp"

namespace brimvane::detail {

namespace {

// Flags of the extended header (VP8X) whose files take the image library's route.
constexpr std::uint8_t ICC_PROFILE = 0x20;
constexpr std::uint8_t EXIF_METADATA = 0x08;
constexpr std::uint8_t ANIMATION = 0x02;

// The decoder is given the file in growing pieces of this size, with a look at the stop between.
constexpr std::size_t PIECE_BYTES = std::size_t{256} << 10;

// A still without a colour profile or metadata that could turn it. A simple lossy or lossless
// file (no extended header) has neither.
bool is_plain_still(std::string_view bytes) {
    constexpr std::size_t FLAGS_AT = 20;
    if (bytes.substr(12, 4) != "VP8X") {
        return true;
    }
    const auto flags =
        bytes.size() > FLAGS_AT ? static_cast<std::uint8_t>(bytes[FLAGS_AT]) : std::uint8_t{0xff};
    return (flags & (ICC_PROFILE | EXIF_METADATA | ANIMATION)) == 0;
}

struct IncrementalDecoderDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Decodes the whole of `bytes` into `image`, sized beforehand to the picture.
void decode_into(std::string_view bytes, Image& image, const std::stop_token& stop) {
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) {
        throw Error("The WebP decoder does not match the library it was built against.");
    }
    config.options.use_threads = 1;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = image.width * 4;
    config.output.u.RGBA.size = image.pixels.size();
    const std::unique_ptr<WebPIDecoder, IncrementalDecoderDeleter> decoder(
        WebPIDecode(nullptr, 0, &config));
    if (!decoder) {
        throw std::bad_alloc();
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::size_t given = 0; given < bytes.size() && status == VP8_STATUS_SUSPENDED;) {
        throw_if_stopped(stop);
        given = std::min(bytes.size(), given + PIECE_BYTES);
        status = WebPIUpdate(decoder.get(), data, given);
    }
    // Still waiting for data once the whole file was given: it was cut short.
    if (status != VP8_STATUS_OK) {
        throw UnreadableImage(DAMAGED);
    }
}

// Moves the centred square of `image` to the front of its pixels and lets the rest go.
void keep_centred_square(Image& image) {
    const CentredSquare square = centred_square_of(image.width, image.height);
    const auto row_bytes = static_cast<std::size_t>(image.width) * 4;
    const auto square_row = static_cast<std::size_t>(square.side) * 4;
    for (std::size_t y = 0; y < static_cast<std::size_t>(square.side); ++y) {
        // Rows move towards the front only, so each one's old place is read before it is reused.
        std::memmove(image.pixels.data() + y * square_row,
                     image.pixels.data() + (static_cast<std::size_t>(square.top) + y) * row_bytes +
                         static_cast<std::size_t>(square.left) * 4,
                     square_row);
    }
    image.width = square.side;
    image.height = square.side;
    image.pixels.resize(square_row * static_cast<std::size_t>(square.side));
    image.pixels.shrink_to_fit();
}

}  // namespace

std::optional<Source> decode_webp_directly(std::string_view bytes, FitMode fit,
                                           const std::vector<int>& sizes,
                                           const std::stop_token& stop) {
    WebPBitstreamFeatures features{};
    if (!is_plain_still(bytes) ||
        WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                        &features) != VP8_STATUS_OK ||
        features.has_animation != 0) {
        return std::nullopt;
    }
    check_pixel_budget(static_cast<std::uint64_t>(features.width),
                       static_cast<std::uint64_t>(features.height));
    const std::size_t picture_bytes =
        static_cast<std::size_t>(features.width) * static_cast<std::size_t>(features.height) * 4;
    if (picture_bytes > bytes.size() * BYTES_FOR_EACH_FILE_BYTE ||
        load_shrink(ImageType::webp, features.width, features.height, fit, sizes) > 1) {
        return std::nullopt;
    }
    Source source;
    source.width = features.width;
    source.height = features.height;
    source.image.width = features.width;
    source.image.height = features.height;
    source.image.pixels.resize(picture_bytes);
    decode_into(bytes, source.image, stop);
    if (fit == FitMode::cover) {
        keep_centred_square(source.image);
    }
    return source;
}

}  // namespace brimvane::detail
