#pragma once
// Reads ICO files back for tests and fuzzing.

#include <string_view>
#include <vector>

#include "brimvane/converter.hpp"

namespace brimvane::test {

// Reads an ICO file written by encode_ico (or any ICO whose entries are PNG or 32-bit BMP) back
// into RGBA images, in directory order. Throws Error for malformed data.
std::vector<Image> decode_ico(std::string_view bytes);

}  // namespace brimvane::test
