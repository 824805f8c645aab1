#include "png_deflate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "brimvane/errors.hpp"

namespace brimvane::detail {
namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// Compressors are large and slow to set up, and the threads that compress come and go with each
// image, so finished compressors wait here, per level, for the next piece on any thread.
std::mutex idle_compressors_mutex;
std::array<std::vector<Compressor>, 13> idle_compressors;

// A compressor of one level, borrowed for one compression and then given back.
class BorrowedCompressor {
  public:
    explicit BorrowedCompressor(int level) : level_(level) {
        {
            const std::lock_guard lock(idle_compressors_mutex);
            auto& idle = idle_compressors.at(static_cast<std::size_t>(level));
            if (!idle.empty()) {
                compressor_ = std::move(idle.back());
                idle.pop_back();
                return;
            }
        }
        compressor_.reset(libdeflate_alloc_compressor(level));
        if (!compressor_) {
            throw Error("Out of memory while setting up the PNG compressor");
        }
    }
    BorrowedCompressor(const BorrowedCompressor&) = delete;
    BorrowedCompressor& operator=(const BorrowedCompressor&) = delete;
    ~BorrowedCompressor() {
        try {
            const std::lock_guard lock(idle_compressors_mutex);
            idle_compressors.at(static_cast<std::size_t>(level_)).push_back(std::move(compressor_));
        } catch (...) {
            // Not kept for later: the compressor is freed with this object.
        }
    }
    libdeflate_compressor* get() const { return compressor_.get(); }

  private:
    int level_;
    Compressor compressor_;
};

}  // namespace

std::unique_ptr<std::uint8_t[]> output_room(std::size_t size) {
    return std::make_unique_for_overwrite<std::uint8_t[]>(size);
}

Bytes deflate_raw(const Bytes& data, int level) {
    const BorrowedCompressor compressor(level);
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), data.size());
    const auto out = output_room(bound);
    const std::size_t size =
        libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.get(), bound);
    if (size == 0) {
        throw Error("PNG compression failed");
    }
    return Bytes(out.get(), out.get() + size);
}

std::optional<Bytes> classic_deflate_raw(const Bytes& data, int strategy) {
    z_stream stream{};
    if (data.size() > std::numeric_limits<uInt>::max() / 2) {
        return std::nullopt;  // zlib counts in 32 bits; such pieces never get here anyway
    }
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, strategy) != Z_OK) {
        return std::nullopt;
    }
    const uLong bound = deflateBound(&stream, data.size());
    const auto out = output_room(bound);
    stream.next_in = const_cast<Bytes::value_type*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.get();
    stream.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&stream, Z_FINISH);
    const uLong size = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        return std::nullopt;
    }
    return Bytes(out.get(), out.get() + size);
}

}  // namespace brimvane::detail
