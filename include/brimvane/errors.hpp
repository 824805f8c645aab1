#pragma once
// The one error family of the program: every failure carries a message meant for the user,
// and front ends show what() and nothing else.

#include <exception>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace brimvane {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A value of the wrong form: a size list, a background colour, a preset name, an input type.
class InvalidValue : public Error {
  public:
    using Error::Error;
};

// Something looked up that is not there: a source file (message: its path) or a preset (no text).
class NotFound : public Error {
  public:
    using Error::Error;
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
