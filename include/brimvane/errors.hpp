#pragma once
// The one error family of the program: every failure carries a message meant for the user,
// and front ends show what() and nothing else.

#include <exception>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace brimvane {

// What kind of failure an error is, for callers that act on it rather than show it.
enum class ErrorKind {
    invalid_value,  // a value of the wrong form (InvalidValue)
    not_found,      // something looked up that is not there (NotFound)
    unreadable,     // a source whose content cannot become a picture
    file_system,    // the system refused to read, write or create a file or folder
    usage,          // command-line arguments the parser does not accept
    other,
};

// Every failure carries a message meant for the user; the one exception is NotFound from
// PresetStore::get, which by contract has no text of its own (callers word it, or use find).
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message, ErrorKind kind = ErrorKind::other)
        : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

  private:
    ErrorKind kind_;
};

// A value of the wrong form: a size list, a background colour, a preset name, an input type.
class InvalidValue : public Error {
  public:
    explicit InvalidValue(const std::string& message) : Error(message, ErrorKind::invalid_value) {}
};

// Something looked up that is not there: a source file (message: its path) or a preset (no text).
class NotFound : public Error {
  public:
    explicit NotFound(const std::string& message) : Error(message, ErrorKind::not_found) {}
};

// Thrown by the engine (convert_batch, a decode, a kit preview) when the stop of its run is
// requested. Not an Error: a stopped run did not fail, and front ends show nothing for it.
class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "The work was stopped."; }
};

// Throws Cancelled once `stop` has been requested: the one check of a run's stop.
inline void throw_if_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Cancelled{};
    }
}

}  // namespace brimvane
