#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A capture that cannot be read: what is wrong, in words for the user, and the line of the input
// where it was found (0 when the format has no lines or the fault is not on one line).
class CaptureError : public std::runtime_error {
 public:
  CaptureError(uint64_t line, const std::string& message);

  uint64_t line() const { return line_; }

 private:
  uint64_t line_;
};
