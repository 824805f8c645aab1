#include "webp_decode.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>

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

// Flags of the extended header (VP8X).
constexpr std::uint8_t ICC_PROFILE = 0x20;
constexpr std::uint8_t ALPHA = 0x10;
constexpr std::uint8_t EXIF_METADATA = 0x08;
constexpr std::uint8_t ANIMATION = 0x02;

// The image library refuses an animation's canvas wider or taller than this.
constexpr int LARGEST_CANVAS_SIDE = 0x3fff;

// The decoder is given the file in growing pieces of this size, with a look at the stop between.
constexpr std::size_t PIECE_BYTES = std::size_t{256} << 10;
// A picture whose rows are copied as they arrive is fed in ROW_PIECES pieces of the file, of at
// least MIN_ROW_PIECE_BYTES.
constexpr std::size_t ROW_PIECES = 64;
constexpr std::size_t MIN_ROW_PIECE_BYTES = std::size_t{4} << 10;

// The flags of the extended header; none for a simple lossy or lossless file.
std::uint8_t header_flags(std::string_view bytes) {
    constexpr std::size_t FLAGS_AT = 20;
    if (bytes.substr(12, 4) != "VP8X") {
        return 0;
    }
    return bytes.size() > FLAGS_AT ? static_cast<std::uint8_t>(bytes[FLAGS_AT])
                                   : std::uint8_t{0xff};
}

struct IncrementalDecoderDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// The buffer that libwebp allocates for a decoder of its own memory: the decoder leaves it to its
// caller, to free once the decoder is gone.
class DecoderOwnBuffer {
  public:
    explicit DecoderOwnBuffer(WebPDecBuffer& buffer) : buffer_(buffer) {}
    DecoderOwnBuffer(const DecoderOwnBuffer&) = delete;
    DecoderOwnBuffer& operator=(const DecoderOwnBuffer&) = delete;
    ~DecoderOwnBuffer() { WebPFreeDecBuffer(&buffer_); }

  private:
    WebPDecBuffer& buffer_;
};

// libwebp's settings for decoding as RGBA on its threads.
WebPDecoderConfig decoder_config() {
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) {
        throw Error("The WebP decoder does not match the library it was built against.");
    }
    config.options.use_threads = 1;
    config.output.colorspace = MODE_RGBA;
    return config;
}

std::unique_ptr<WebPIDecoder, IncrementalDecoderDeleter> incremental_decoder(
    WebPDecoderConfig& config) {
    std::unique_ptr<WebPIDecoder, IncrementalDecoderDeleter> decoder(
        WebPIDecode(nullptr, 0, &config));
    if (!decoder) {
        throw std::bad_alloc();
    }
    return decoder;
}

// Gives the file to `decoder` in pieces, with a look at the stop and a call of `after_piece`
// between them.
template <typename AfterPiece>
void feed(WebPIDecoder* decoder, std::string_view bytes, std::size_t piece_bytes,
          const std::stop_token& stop, AfterPiece after_piece) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::size_t given = 0; given < bytes.size() && status == VP8_STATUS_SUSPENDED;) {
        throw_if_stopped(stop);
        given = std::min(bytes.size(), given + piece_bytes);
        status = WebPIUpdate(decoder, data, given);
        after_piece();
    }
    // Still waiting for data once the whole file was given: it was cut short.
    if (status != VP8_STATUS_OK) {
        throw UnreadableImage(DAMAGED);
    }
}

// Decodes the whole of `bytes` into `image`, sized beforehand to the picture.
void decode_into(std::string_view bytes, Image& image, const std::stop_token& stop) {
    WebPDecoderConfig config = decoder_config();
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = image.width * 4;
    config.output.u.RGBA.size = image.pixels.size();
    const auto decoder = incremental_decoder(config);
    feed(decoder.get(), bytes, PIECE_BYTES, stop, [] {});
}

// Decodes the `width` x `height` picture in `bytes` into `image` (empty) for a file that claims
// more pixels than its size warrants holding up front. libwebp decodes into a buffer of its own,
// whose pages the system provides only as rows land in them; each finished row is appended to
// `image`, whose room is reserved and so also taken only as rows arrive, and libwebp's pages behind
// the copied rows are given back at once. The memory follows what the file holds, and one copy of
// the picture is held at a time rather than the image library's two.
void decode_as_rows_arrive(std::string_view bytes, int width, int height, Image& image,
                           const std::stop_token& stop) {
    WebPDecoderConfig config = decoder_config();
    const DecoderOwnBuffer own_buffer(config.output);  // freed after the decoder below
    const auto decoder = incremental_decoder(config);
    const auto row_bytes = static_cast<std::size_t>(width) * 4;
    image.pixels.reserve(row_bytes * static_cast<std::size_t>(height));
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    int copied = 0;
    std::uintptr_t given_back = 0;  // libwebp's buffer is given back up to here
    const auto take_finished_rows = [&] {
        int finished = 0;
        int stride = 0;
        const std::uint8_t* rows =
            WebPIDecGetRGB(decoder.get(), &finished, nullptr, nullptr, &stride);
        if (rows == nullptr || finished <= copied) {
            return;
        }
        for (int y = copied; y < finished; ++y) {
            const std::uint8_t* row = rows + static_cast<std::ptrdiff_t>(y) * stride;
            image.pixels.insert(image.pixels.end(), row, row + row_bytes);
        }
        copied = finished;
        // Whole pages only, inside the buffer: the allocator's own words lie just before it.
        const auto start = reinterpret_cast<std::uintptr_t>(rows);
        const std::uintptr_t from = std::max(given_back, (start + page - 1) / page * page);
        const std::uintptr_t to =
            (start + static_cast<std::uintptr_t>(finished) * static_cast<std::uintptr_t>(stride)) /
            page * page;
        if (to > from) {
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the pages of libwebp's own buffer
            madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
            given_back = to;
        }
    };
    // In small pieces, so that few rows wait in libwebp's buffer to be copied.
    feed(decoder.get(), bytes, std::max(MIN_ROW_PIECE_BYTES, bytes.size() / ROW_PIECES), stop,
         take_finished_rows);
    take_finished_rows();
    if (copied != height) {
        throw UnreadableImage(DAMAGED);
    }
    image.width = width;
    image.height = height;
}

// Moves the centred square of the source's picture, all of which it holds, to the front of its
// pixels, lets the rest go and places the square in the picture.
void keep_centred_square(PlacedImage& source) {
    Image& image = source.image;
    const Rect square = centred_square(image.width, image.height);
    const auto row_bytes = static_cast<std::size_t>(image.width) * 4;
    const auto square_row = static_cast<std::size_t>(square.width) * 4;
    for (std::size_t y = 0; y < static_cast<std::size_t>(square.height); ++y) {
        // Rows move towards the front only, so each one's old place is read before it is reused.
        std::memmove(image.pixels.data() + y * square_row,
                     image.pixels.data() + (static_cast<std::size_t>(square.top) + y) * row_bytes +
                         static_cast<std::size_t>(square.left) * 4,
                     square_row);
    }
    image.width = square.width;
    image.height = square.height;
    image.pixels.resize(square_row * static_cast<std::size_t>(square.height));
    image.pixels.shrink_to_fit();
    source.left = square.left;
    source.top = square.top;
}

struct DemuxerDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

struct FrameIterator {
    WebPIterator iter{};
    FrameIterator() = default;
    FrameIterator(const FrameIterator&) = delete;
    FrameIterator& operator=(const FrameIterator&) = delete;
    ~FrameIterator() { WebPDemuxReleaseIterator(&iter); }
};

// An animation's first frame as the image library composes it (a fresh canvas, the frame copied
// onto it unblended, transparent elsewhere whatever background the file names), decoded alone and
// kept at its place on the canvas, so that a small frame on a large canvas costs the frame. Nothing
// when the library's route differs: a profile or an orientation to apply, a canvas it refuses, or
// a reduced decode, which it makes only of animations whose every frame fills the canvas.
std::optional<PlacedImage> first_frame_of_animation(std::string_view bytes, FitMode fit,
                                                    const std::vector<int>& sizes,
                                                    const std::stop_token& stop) {
    const std::uint8_t flags = header_flags(bytes);
    if ((flags & (ICC_PROFILE | EXIF_METADATA)) != 0) {
        return std::nullopt;
    }
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    const std::unique_ptr<WebPDemuxer, DemuxerDeleter> demuxer(WebPDemux(&data));
    if (!demuxer) {
        return std::nullopt;
    }
    const auto canvas_width = static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH));
    const auto canvas_height =
        static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT));
    if (canvas_width <= 0 || canvas_height <= 0 || canvas_width > LARGEST_CANVAS_SIDE ||
        canvas_height > LARGEST_CANVAS_SIDE) {
        return std::nullopt;
    }
    FrameIterator frames;
    if (WebPDemuxGetFrame(demuxer.get(), 1, &frames.iter) == 0) {
        return std::nullopt;
    }
    const WebPIterator first = frames.iter;
    check_pixel_budget(static_cast<std::uint64_t>(canvas_width),
                       static_cast<std::uint64_t>(canvas_height));
    const bool reducible =
        load_shrink(ImageType::webp, canvas_width, canvas_height, fit, sizes) > 1;
    // The library keeps an alpha band when the file says so, or when any frame has transparent
    // pixels or leaves part of the canvas uncovered; without one, every pixel is opaque. It decodes
    // at a reduced scale only when every frame fills the canvas. The walk (each step of which
    // starts over from the first frame) ends once the rest cannot change either.
    bool every_frame_fills = true;
    bool alpha = (flags & ALPHA) != 0;
    do {
        throw_if_stopped(stop);
        const bool fills = frames.iter.width == canvas_width && frames.iter.height == canvas_height;
        every_frame_fills = every_frame_fills && fills;
        alpha = alpha || frames.iter.has_alpha != 0 || !fills;
    } while (every_frame_fills && (reducible || !alpha) && WebPDemuxNextFrame(&frames.iter) != 0);
    if (every_frame_fills && reducible) {
        return std::nullopt;
    }
    // The demuxer takes a frame's size from its bitstream, and keeps it inside the canvas.
    PlacedImage source;
    source.width = canvas_width;
    source.height = canvas_height;
    source.left = first.x_offset;
    source.top = first.y_offset;
    source.image.width = first.width;
    source.image.height = first.height;
    source.image.pixels.resize(static_cast<std::size_t>(first.width) *
                               static_cast<std::size_t>(first.height) * 4);
    decode_into({reinterpret_cast<const char*>(first.fragment.bytes), first.fragment.size},
                source.image, stop);
    if (!alpha) {
        for (std::size_t i = 3; i < source.image.pixels.size(); i += 4) {
            source.image.pixels[i] = 255;
        }
    }
    // Every "cover" rendering reads the centred square alone; a sparse source is cut to it when
    // rendered.
    if (fit == FitMode::cover && !source.sparse()) {
        keep_centred_square(source);
    }
    return source;
}

}  // namespace

std::optional<PlacedImage> decode_webp_directly(std::string_view bytes, FitMode fit,
                                                const std::vector<int>& sizes,
                                                const std::stop_token& stop) {
    const std::uint8_t flags = header_flags(bytes);
    if ((flags & ANIMATION) != 0) {
        return first_frame_of_animation(bytes, fit, sizes, stop);
    }
    WebPBitstreamFeatures features{};
    if ((flags & (ICC_PROFILE | EXIF_METADATA)) != 0 ||
        WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                        &features) != VP8_STATUS_OK ||
        features.has_animation != 0) {
        return std::nullopt;
    }
    check_pixel_budget(static_cast<std::uint64_t>(features.width),
                       static_cast<std::uint64_t>(features.height));
    const std::size_t picture_bytes =
        static_cast<std::size_t>(features.width) * static_cast<std::size_t>(features.height) * 4;
    if (load_shrink(ImageType::webp, features.width, features.height, fit, sizes) > 1) {
        return std::nullopt;
    }
    PlacedImage source;
    source.width = features.width;
    source.height = features.height;
    if (picture_bytes > bytes.size() * BYTES_FOR_EACH_FILE_BYTE) {
        decode_as_rows_arrive(bytes, features.width, features.height, source.image, stop);
    } else {
        source.image.width = features.width;
        source.image.height = features.height;
        source.image.pixels.resize(picture_bytes);
        decode_into(bytes, source.image, stop);
    }
    if (fit == FitMode::cover) {
        keep_centred_square(source);
    }
    return source;
}

}  // namespace brimvane::detail
