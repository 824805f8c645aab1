#pragma once
// The one error family of the program: every failure carries a message meant for the user,
// and front ends show what() and nothing else.

#include <exception>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace brimvane {

// Every failure carries a message meant for the user; the one exception is NotFound from
// PresetStore::get, which by contract has no text of its own (callers word it, or use find).
// Front ends tell failures apart only where they act differently: a command line the parser
// refuses (UsageError, exit status 2), a preset that is not there (NotFound), a stopped run
// (Cancelled, not an Error); every other failure is shown as it is.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A value of the wrong form: a size list, a background colour, a preset name, an input type.
class InvalidValue : public Error {
  public:
    explicit InvalidValue(const std::string& message) : Error(message) {}
};

// Something looked up that is not there: a source file (message: its path) or a preset (no text).
class NotFound : public Error {
  public:
    explicit NotFound(const std::string& message) : Error(message) {}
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
