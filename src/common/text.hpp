#pragma once
// The text rules that only the libraries use: the integer reader and file-name parts. The rules
// the front ends share (white space, lower case, printable) are in brimvane/text.hpp.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "brimvane/text.hpp"

namespace brimvane {

namespace detail {

// What the integer reader made of one piece of text.
enum class ReadStatus { ok, not_a_number, out_of_range };

struct IntReading {
    ReadStatus status = ReadStatus::not_a_number;
    int value = 0;
};

// The one integer reader for typed values: an optional '+' or '-', then one or more digits of
// `base` (10 or 16, either letter case), nothing else. Leading zeros are fine; a value outside
// `int` is out_of_range, never wrapped.
IntReading read_int(std::string_view text, int base);

// A file name split at its last dot into stem and suffix ("icon_32x32" + ".png"). A name whose only
// dot is its first character, or whose last character is a dot, has no suffix.
std::pair<std::string, std::string> split_suffix(std::string_view filename);

// The last component of a path; a trailing separator does not hide it ("a/b.png/" gives "b.png").
std::string last_component(const std::filesystem::path& path);

}  // namespace detail

}  // namespace brimvane
