#include "brimvane/os_error.hpp"

#include <cstring>

namespace brimvane {

namespace {

// strerror_r comes in two forms: GNU's returns the text (maybe a static one), the standard's
// fills the buffer and returns a status. Overloads pick whichever the C library declares.
[[maybe_unused]] const char* text_of(const char* returned, const char* /*buffer*/) {
    return returned;
}
[[maybe_unused]] const char* text_of(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}

class OsCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "system"; }
    std::string message(int code) const override { return os_error_text(code); }
    std::error_condition default_error_condition(int code) const noexcept override {
        return std::generic_category().default_error_condition(code);
    }
};

}  // namespace

std::string os_error_text(int code) {
    char buffer[256] = {};
    return text_of(strerror_r(code, buffer, sizeof buffer), buffer);
}

const std::error_category& os_category() {
    static const OsCategory CATEGORY;
    return CATEGORY;
}

}  // namespace brimvane
