/*
 * Makes the viewer's token from 16 random bytes, written as 32 lower-case hex digits, and compares
 * a given token with the expected one.
 */
#include "ViewerToken.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/random.h>

std::string ViewerToken::Make() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("no random numbers: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

bool ViewerToken::Matches(const std::string& expected, const std::string& given) {
  if (expected.empty() || given.size() != expected.size()) return false;
  // Differences are gathered over the whole length and judged at the end, so the time taken does
  // not tell how many leading characters were right.
  unsigned char difference = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return difference == 0;
}
