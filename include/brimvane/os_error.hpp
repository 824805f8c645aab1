#pragma once
// The system's words for an error number, safe to ask for on any thread: strerror, which the
// standard library's generic category calls here, shares one buffer between threads.

#include <string>
#include <system_error>

namespace brimvane {

// The text strerror gives for `code` ("Permission denied").
std::string os_error_text(int code);

// An error category for errno values whose message is os_error_text; its codes compare equal to
// the std::errc values of the same number.
const std::error_category& os_category();

// The code of errno value `code` in os_category.
inline std::error_code os_error_code(int code) {
    return {code, os_category()};
}

}  // namespace brimvane
