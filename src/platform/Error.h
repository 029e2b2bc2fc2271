// The one base of the failures this program reports by exception.
//
// A failure the caller cannot go on from is thrown, as a TError subclass of
// the layer that found it (TSocketError, TDatabaseError, TRequestError, ...),
// whose what() is the text the operator or the log gets. A value that may
// simply not be there (a text that is no time, a room never seen) is a
// std::optional, not an exception and not a bool with an out-parameter. A
// bool answers a yes/no question, or is the encoder library's own way of
// saying a call failed (with its LastMessage). Exceptions are caught and
// logged only where they would otherwise leave a thread or a request: the
// handler's top, a background loop, a destructor.
#pragma once

#include <stdexcept>

namespace orv {

class TError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orv
