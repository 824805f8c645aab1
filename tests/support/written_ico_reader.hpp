#pragma once
// Reads ICO files back for tests and fuzzing. Each entry's pixels come from icotool (icoutils),
// which turns bitmap entries into PNG files and copies PNG entries out as they are, and those are
// read by libpng: nothing of our writer takes part.

#include <string_view>
#include <vector>

#include "brimvane/image.hpp"

namespace brimvane::test {

// Reads an ICO file (entries of 32-bit BMP or PNG data) back into RGBA images, in directory order.
// Throws Error when the directory points outside the file, when icotool refuses the file or does
// not give back every entry at its listed size, or when an entry's pixels cannot be read.
std::vector<Image> decode_ico(std::string_view bytes);

}  // namespace brimvane::test
