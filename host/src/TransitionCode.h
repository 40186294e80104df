#pragma once

#include <cstdint>

namespace host_detail {

// The code of the gap between two transitions of a line: a prefix code whose first byte tells its
// length by its leading one bits, so that a reader knows at the first byte how many follow.
//
//   0xxxxxxx                      below 2^7, one byte (a clock that toggles every few dozen
//   samples) 10xxxxxx + 1 byte             below 2^14 110xxxxx + 2 bytes            below 2^21
//   ...
//   11111110 + 7 bytes            below 2^56
//   11111111 + 8 bytes            any 64-bit gap
//
// The payload is big-endian, its high bits in the first byte. No gap of a line costs more than
// 8 bytes but those of 2^56 samples or more: samples are 64-bit, so a line has at most 255 of them.
// The inline step of the cursors (AnalyzerChannelData.h) decodes the one-byte form itself.
constexpr unsigned kMaxCodeBytes = 9;

inline unsigned CodeLength(uint64_t gap) {
  unsigned length = 1;
  while (length < 9 && (gap >> (7 * length)) != 0)
    ++length;
  return length;
}

// Writes the code of `gap` at `out`; returns the byte after it.
inline uint8_t* EncodeGap(uint64_t gap, uint8_t* out) {
  if (gap < 0x80) {
    *out = static_cast<uint8_t>(gap);
    return out + 1;
  }
  const unsigned length = CodeLength(gap);
  unsigned follow;  // bytes after the first
  if (length == 9) {
    *out++ = 0xFF;
    follow = 8;
  } else {
    follow = length - 1;
    const unsigned tag = (0xFF00u >> follow) & 0xFFu;  // `follow` one bits, then a zero
    *out++ = static_cast<uint8_t>(tag | (gap >> (8 * follow)));
  }
  for (unsigned i = follow; i-- > 0;)
    *out++ = static_cast<uint8_t>(gap >> (8 * i));
  return out;
}

// Reads the code at `in` and moves `in` past it.
inline uint64_t DecodeGap(const uint8_t*& in) {
  const unsigned first = *in++;
  if (first < 0x80) return first;
  unsigned follow;
  uint64_t gap;
  if (first == 0xFF) {
    follow = 8;
    gap = 0;
  } else {
    follow = static_cast<unsigned>(__builtin_clz(~first << 24));  // the leading one bits
    gap = first & (0x7Fu >> follow);
  }
  for (unsigned i = 0; i < follow; ++i)
    gap = gap << 8 | *in++;
  return gap;
}

}  // namespace host_detail
