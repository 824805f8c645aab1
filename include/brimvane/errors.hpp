#pragma once
// The one error family of the program: every failure carries a message meant for the user,
// and front ends show what() and nothing else.

#include <stdexcept>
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
// requested. Not an Error: a stopped run did not fail.
struct Cancelled {};

}  // namespace brimvane
