#pragma once

#include <cstdint>
#include <cstring>

namespace host_detail {

// The code of the gap between two transitions of a line: a prefix code whose first byte tells its
// length by its leading one bits, so that a reader knows at the first byte how many follow.
//
//   0xxxxxxx                 below 2^7: one byte (a clock that toggles every few dozen samples)
//   10xxxxxx + 1 byte        below 2^14
//   110xxxxx + 2 bytes       below 2^21
//   ...
//   11111110 + 7 bytes       below 2^56
//   11111111 + 8 bytes       any 64-bit gap
//
// The payload is big-endian, its high bits in the first byte. No gap of a line costs more than
// 8 bytes but those of 2^56 samples or more: samples are 64-bit, so a line has at most 255 of them.
// The inline step of the cursors (AnalyzerChannelData.h) decodes the one-byte form itself.
//
// The longest form of a value below 2^56 is no gap (that would take 8 bytes at most): it says
// that the codes go on at the address it holds, in another chunk of storage (user-space
// addresses lie below 2^56 on every system we build for). So a block's codes need not fit in the
// rest of a chunk, and a chunk's end costs at most the 9 bytes of that mark and 8 left over.
constexpr unsigned kMaxCodeBytes = 9;
constexpr uint64_t kAddressLimit = uint64_t{1} << 56;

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

// Writes the mark that the codes go on at `next`; takes kMaxCodeBytes.
inline void EncodeContinuation(const uint8_t* next, uint8_t* out) {
  const uint64_t address = reinterpret_cast<uintptr_t>(next);
  *out++ = 0xFF;
  for (unsigned i = 8; i-- > 0;)
    *out++ = static_cast<uint8_t>(address >> (8 * i));
}

// Reads the code at `in` and moves `in` past it, following a mark to where the codes go on.
inline uint64_t DecodeGap(const uint8_t*& in) {
  for (;;) {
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
    if (first != 0xFF || gap >= kAddressLimit) return gap;
    in = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(gap));
  }
}

// When the 8 bytes at `in` are eight codes of the one-byte form, their sum, for walking a block
// eight transitions at a time. Only where eight more codes are published: the bytes are theirs.
inline bool SumOfEightShortGaps(const uint8_t* in, uint64_t& sum) {
  uint64_t word;
  std::memcpy(&word, in, sizeof word);
  if ((word & 0x8080808080808080ull) != 0) return false;
  word = (word & 0x00FF00FF00FF00FFull) + ((word >> 8) & 0x00FF00FF00FF00FFull);
  sum = (word * 0x0001000100010001ull) >> 48;  // four lanes of at most 254 each
  return true;
}

}  // namespace host_detail
