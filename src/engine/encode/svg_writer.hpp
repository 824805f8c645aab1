#pragma once
// The SVG document that wraps one PNG rendering as a Base64 data URI.

#include <string>
#include <string_view>

namespace brimvane {

// Standard Base64 (RFC 4648) with "=" padding, as one unbroken line.
std::string base64_encode(std::string_view bytes);

// Escapes & first, then < > " and ' (as &#x27;).
std::string escape_markup(std::string_view text);

// The five-line document for a `size` x `size` rendering whose PNG bytes are `png`; `stem` is the
// SVG file's name without its suffix (escaped here).
std::string svg_document(std::string_view png, int size, std::string_view stem);

}  // namespace brimvane
