/*
 * Builds noisy pictures as test input and judges whether the files found in a folder are finished.
 * The judging starts at the file's extension: a PNG goes straight to the pixel check, while an SVG
 * first has its embedded picture cut out and Base64-decoded, then passes through that same check.
 * Decoders report damage by throwing, and the entry point turns this into text, so an empty string
 * means nothing wrong was found.
 */
#include "faults_support.hpp"

#include <vips/vips8>

#include <cctype>
#include <stdexcept>

#include "image_fixtures.hpp"
#include "written_ico_reader.hpp"
#include "written_png_reader.hpp"

namespace brimvane::faults {

namespace {

// Collects six bits per character and emits a byte as soon as eight are waiting. For "TWFu", T and
// W give 12 bits, of which the top eight are 77, 'M', and four stay for the next round. Decoding
// ends at the first '='; any other character outside the alphabet, even a line break, throws.
std::string base64_decode(std::string_view text) {
    static const std::string ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        const std::size_t value = ALPHABET.find(c);
        if (value == std::string::npos) {
            throw std::runtime_error("not Base64");
        }
        // Bytes already emitted are not cleared; they shift out of the top of the unsigned value,
        // and the mask below hides them until then.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xffU));
        }
    }
    return out;
}

// The side that "icon_32x32.png" or "icon_32x32_2.svg" promises; 0 when the name has none.
int promised_side(const fs::path& path) {
    const std::string stem = path.stem().string();
    const std::size_t x = stem.rfind('x');
    if (x == std::string::npos) {
        return 0;
    }
    std::size_t end = x + 1;
    while (end < stem.size() && std::isdigit(static_cast<unsigned char>(stem[end])) != 0) {
        ++end;
    }
    // An 'x' with no digit after it also counts as no promise.
    return end > x + 1 ? std::stoi(stem.substr(x + 1, end - x - 1)) : 0;
}

std::string check_png(std::string_view bytes, int side) {
    const Image image = test::decode_png(bytes);  // verifies every chunk and the whole pixel stream
    // A side of 0 skips the size comparison, leaving only the decode as the test.
    if (side > 0 && (image.width != side || image.height != side)) {
        return "PNG of the wrong size";
    }
    return {};
}

}  // namespace

std::string noise_image(int width, int height, std::string_view suffix, int seed) {
    return test::encode_as(test::noise_image(width, height, static_cast<std::uint32_t>(seed)),
                           suffix);
}

std::string animated_gif(int width, int height) {
    // The frames stacked in one tall picture, as libvips keeps them.
    vips::VImage frames = test::as_vips(test::noise_image(width, height * 2, 7))
                              .extract_band(0, vips::VImage::option()->set("n", 3));
    // Tells the GIF writer where to cut the stack: a picture of 2 * height rows becomes two
    // frames.
    frames.set("page-height", height);
    void* data = nullptr;
    std::size_t size = 0;
    frames.write_to_buffer(".gif", &data, &size);
    std::string bytes(static_cast<const char*>(data), size);
    // The buffer belongs to the caller and comes from GLib's allocator; `bytes` already holds a
    // copy.
    g_free(data);
    return bytes;
}

std::vector<std::string> temporary_files_under(const fs::path& folder) {
    std::vector<std::string> temporary;
    for (const std::string& file : files_under(folder)) {
        const std::string name = fs::path(file).filename().string();
        if (name.starts_with('.') && name.ends_with(".tmp")) {
            temporary.push_back(file);
        }
    }
    return temporary;
}

std::string incomplete_reason(const fs::path& path) {
    const std::string bytes = read_file(path);
    const std::string suffix = path.extension().string();
    try {
        if (suffix == ".png") {
            return check_png(bytes, promised_side(path));
        }
        if (suffix == ".ico") {
            return test::decode_ico(bytes).empty() ? "ICO without entries" : "";
        }
        if (suffix == ".svg") {
            // The closing tag comes last, so a write that stopped early lacks it.
            if (!bytes.ends_with("</svg>\n")) {
                return "SVG document cut short";
            }
            const std::string marker = "href=\"data:image/png;base64,";
            const std::size_t start = bytes.find(marker);
            // If the marker is absent, `start` is npos and the sum wraps to a small offset; the
            // result is then discarded by the check on `start`.
            const std::size_t end = bytes.find('"', start + marker.size());
            if (start == std::string::npos || end == std::string::npos) {
                return "SVG without its picture";
            }
            return check_png(base64_decode(std::string_view(bytes).substr(
                                 start + marker.size(), end - start - marker.size())),
                             promised_side(path));
        }
        return "unexpected file";
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace brimvane::faults
