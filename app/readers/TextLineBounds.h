#pragma once

#include <cstddef>
#include <cstdint>

// Holds the lines of a text capture within bounds before a parser that keeps whole lines and
// makes something for each column sees them: libsigrok's csv module, given a first line of
// 100 000 columns, asks for 52 GB, and takes minutes over 300 000. The input arrives in chunks
// split anywhere; each chunk is looked at before it is passed on.
class TextLineBounds {
 public:
  // Lines of at most most_bytes bytes (their line end not counted) and most_columns columns,
  // which `separator` divides.
  TextLineBounds(size_t most_bytes, size_t most_columns, char separator);

  // The next chunk of the input. Throws CaptureError, with the line, at the first line that is
  // too long or has too many columns.
  void Scan(const char* data, size_t size);

 private:
  size_t most_bytes_;
  size_t most_columns_;
  char separator_;
  uint64_t line_ = 1;
  size_t length_ = 0;   // of the current line so far
  size_t columns_ = 1;  // of the current line so far
};
