#pragma once

#include <string>

// The secret of one viewer: 128 random bits from the system as 32 hex digits. The page gets it
// from the URL's fragment (which browsers never send) and sends it with every request for data.
class ViewerToken {
 public:
  // Throws std::runtime_error when the system has no randomness to give.
  static std::string Make();
  // Compares in time that does not depend on where the texts differ.
  static bool Matches(const std::string& expected, const std::string& given);
};
