// The class library's error types. Every error that the program's event
// handlers may raise derives from Exception; the application object catches
// it, shows its message and goes on (see Forms.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rupomo {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A list index outside 0 .. Count - 1. The message names the index.
class EListError : public Exception {
 public:
  explicit EListError(std::int32_t index)
      : Exception("List index out of bounds (" + std::to_string(index) + ")"), Index(index) {}
  std::int32_t Index;
};

// A bitmap resource the program does not have.
class EResNotFound : public Exception {
 public:
  explicit EResNotFound(const std::string& name) : Exception("Resource " + name + " not found") {}
};

// Bytes that are not an image this library reads.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace rupomo
