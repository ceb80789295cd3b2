#pragma once

// The one error a key sink raises: it could not start. The message says what
// went wrong and what the user can do about it; it is shown as it is.

#include <stdexcept>
#include <string>

namespace levrix {

class KeySinkError : public std::runtime_error {
  public:
    explicit KeySinkError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace levrix
