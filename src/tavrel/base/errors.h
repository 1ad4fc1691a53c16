/// The error kinds that callers tell apart. Everything else is a plain `std::exception`.
#pragma once

#include <stdexcept>

namespace tavrel {

/// A value of the wrong kind, such as a number where a text belongs.
class TypeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// A value of the right kind that is malformed or out of range.
class ValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// A wait that ran out of time.
class TimeoutError : public std::runtime_error {
 public:
  explicit TimeoutError(const std::string& message = "Timed out") : std::runtime_error(message) {}
};

}  // namespace tavrel
