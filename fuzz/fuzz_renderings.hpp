#pragma once
// Renderings made from a fuzz input, for the targets that check our writers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brimvane/converter.hpp"

namespace brimvane::fuzz {

// Reads bytes from the input, repeating it when it runs out (never reads past the end).
class ByteSource {
  public:
    explicit ByteSource(std::string_view data) : data_(data) {}
    std::uint8_t next() {
        if (data_.empty()) {
            return 0;
        }
        const auto byte = static_cast<std::uint8_t>(data_[pos_ % data_.size()]);
        ++pos_;
        return byte;
    }

  private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

// A square RGBA rendering whose every channel comes from `source`: noise where the input varies,
// patterns where it repeats.
inline Image rendering(int side, ByteSource& source) {
    Image image;
    image.width = side;
    image.height = side;
    image.pixels.resize(static_cast<std::size_t>(side) * side * 4);
    for (auto& value : image.pixels) {
        value = source.next();
    }
    return image;
}

}  // namespace brimvane::fuzz
