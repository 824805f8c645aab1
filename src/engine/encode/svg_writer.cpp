/*
 * Builds an SVG file around a finished PNG: the PNG bytes become Base64 text inside a data URI,
 * the title text is escaped, and both are appended to one string with the fixed markup. The
 * functions share no state, and the document is held in memory whole, so its size grows with twice
 * the encoded PNG.
 */
#include "svg_writer.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace brimvane {

std::string base64_encode(std::string_view bytes) {
    static constexpr std::string_view ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three, so this is the exact output length: 4 bytes give (4 + 2)
    // / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t at) {
        // Goes through uint8_t because char may be signed: a byte such as 0x89 would otherwise
        // sign-extend and overwrite the other bytes of its group.
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out.push_back(ALPHABET[(group >> 18) & 63]);
        out.push_back(ALPHABET[(group >> 12) & 63]);
        out.push_back(ALPHABET[(group >> 6) & 63]);
        out.push_back(ALPHABET[group & 63]);
    }
    // One or two bytes left: the missing bits are zero and the group is padded with "=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // For the single byte 0x4D the group is 0x4D0000, whose top two sextets are 19 and 16,
        // giving "TQ==".
        const std::uint32_t group = (byte(i) << 16) | (rest == 2 ? byte(i + 1) << 8 : 0);
        out.push_back(ALPHABET[(group >> 18) & 63]);
        out.push_back(ALPHABET[(group >> 12) & 63]);
        out.push_back(rest == 2 ? ALPHABET[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string escape_markup(std::string_view text) {
    // One pass over the text is the same as replacing "&" first: no replacement is scanned again.
    std::string out;
    out.reserve(text.size());
    // Bytes of multi-byte UTF-8 characters are all above 0x7F, so they match no case and pass
    // through unchanged.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string svg_document(std::string_view png, int size, std::string_view stem) {
    const std::string side = std::to_string(size);
    const std::string data_uri = "data:image/png;base64," + base64_encode(png);
    std::string out;
    out.reserve(2 * data_uri.size() + stem.size() + 400);
    out += R"(<?xml version="1.0" encoding="UTF-8"?>)";
    out += '\n';
    out += R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")";
    out += " width=\"" + side + "\" height=\"" + side + "\"";
    out += " viewBox=\"0 0 " + side + " " + side + "\" role=\"img\" aria-labelledby=\"title\">\n";
    out += "  <title id=\"title\">" + escape_markup(stem) + "</title>\n";
    out += "  <image width=\"" + side + "\" height=\"" + side + "\"";
    // The URI needs no escaping, as the Base64 alphabet has no markup characters. It is written
    // twice because SVG 1.1 readers know only xlink:href, while SVG 2 uses plain href.
    out += " href=\"" + data_uri + "\" xlink:href=\"" + data_uri + "\"/>\n";
    out += "</svg>\n";
    return out;
}

}  // namespace brimvane
