#pragma once
// SVG documents made in code, and the reference renderer's pictures of them: `rsvg-convert -w N
// -h N`, run as a program, so that the engine's drawings are checked against librsvg's own tool.

#include <filesystem>
#include <string>
#include <string_view>

#include "brimvane/image.hpp"

namespace brimvane::test {

namespace fs = std::filesystem;

// An <svg> element with the given attribute text (such as `width="20" height="10"`) around
// `body`, in the SVG namespace (and the XLink one).
std::string svg_document(std::string_view attributes, std::string_view body);

// A logo as designers draw them: a gradient disc, a thin ring, a diagonal stroke and a small
// square, on a 48-unit viewBox without a size, so that every pixel of a small rendering tells a
// drawing from a downscale.
std::string svg_logo();

// `text` packed as one gzip member (an SVGZ file).
std::string gzipped(std::string_view text);

// The picture `rsvg-convert -w width -h height` draws of the document at `path`, 8-bit RGBA.
Image rsvg_reference(const fs::path& path, int width, int height);

}  // namespace brimvane::test
