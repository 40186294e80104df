/*
 * Searches for timestamp lines from line ends alone, keeping no state, so a search can resume at
 * the place the last one reported.
 */
#include "VcdBodyCut.h"

#include <cstring>

#include "VcdLexer.h"

bool VcdBodyCut::Find(const char* data, size_t size, size_t from, bool at_end, size_t& at,
                      uint64_t& time) {
  size_t p = from;
  while (p <= size) {
    const void* end = std::memchr(data + p - 1, '\n', size - (p - 1));
    if (end == nullptr) break;
    p = static_cast<size_t>(static_cast<const char*>(end) - data) + 1;
    // Fewer than 21 bytes could cut a timestamp short, so this line start is handed back
    // undecided, even if its first byte is no '#'.
    if (!at_end && size - p < kLineMax) {
      at = p;
      return false;
    }
    if (p < size && data[p] == '#') {
      size_t q = p + 1;
      uint64_t value = 0;
      while (q < size && q - p <= 19 && data[q] >= '0' && data[q] <= '9')
        value = value * 10 + static_cast<uint64_t>(data[q++] - '0');
      if (q > p + 1 && q - p <= 19 + 1 && q < size && VcdLexer::IsBlank(data[q])) {
        at = p;
        time = value;
        return true;
      }
    }
    ++p;
  }
  at = size;
  return false;
}
