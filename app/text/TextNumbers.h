#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Whole numbers as a user types them on the command line, in a setting or in a request of the
// viewer: decimal digits only, no blanks, no "0x". Every reader of such a number in analyzer-host
// parses it here, so that all of them accept and refuse the same texts.
class TextNumbers {
 public:
  // At most 20 characters: more digits than UINT64_MAX has, even as leading zeros, are refused
  // rather than scanned.
  static constexpr size_t kMaxLength = 20;

  // `text` as a number from 0 to `max`. False, leaving `value` alone, when it is empty, longer
  // than kMaxLength, holds anything but the digits 0 to 9, or exceeds `max`.
  static bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value) {
    if (text.empty() || text.size() > kMaxLength) return false;
    uint64_t v = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return false;
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      if (digit > max || v > (max - digit) / 10) return false;
      v = v * 10 + digit;
    }
    value = v;
    return true;
  }

  // `text` as a signed 64-bit number: an optional + or -, then digits, at most kMaxLength
  // characters in all. False, leaving `value` alone, otherwise.
  static bool ParseSigned(std::string_view text, int64_t& value) {
    if (text.empty() || text.size() > kMaxLength) return false;
    const bool negative = text[0] == '-';
    if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    if (!ParseUnsigned(text, limit, magnitude)) return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }
};
