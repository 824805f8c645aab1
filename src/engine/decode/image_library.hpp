#pragma once
// libvips as the engine uses it: started once, with only the loaders of the accepted formats
// allowed, its warnings kept rather than printed, its failures told as one clean line.

#include <vips/vips8>

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brimvane::detail {

// Starts the library once per process; throws Error when it cannot start.
void start_vips();

// The library's warnings since the last call (the first few), oldest first; forgets them.
std::vector<std::string> take_warnings();

// The decoder's turn, held for the life of the object: libvips keeps its error text for the whole
// process, so decodes take turns. A decode still waiting for it ends with Cancelled as soon as
// `stop` is requested.
class DecodingTurn {
  public:
    explicit DecodingTurn(const std::stop_token& stop);
    ~DecodingTurn();
    DecodingTurn(const DecodingTurn&) = delete;
    DecodingTurn& operator=(const DecodingTurn&) = delete;
};

// Turns the pending libvips failure into an Error and clears the library's error state.
// `path` is named unless the message already names the file.
[[noreturn]] void throw_library_error(const vips::VError& error,
                                      const std::filesystem::path& path = {});

// A failure once the header has been read: the pixel data's, told as one kind of damage
// (UnreadableImage(DAMAGED)); running out of memory stays what it is.
[[noreturn]] void throw_data_error(const vips::VError& error, const std::filesystem::path& path);

// Whether a failure while the header is read says that the file ends early or falls apart.
bool says_cut_or_damaged(std::string_view message);

}  // namespace brimvane::detail
