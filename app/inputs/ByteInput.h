#pragma once

#include <cstddef>

// A stream of capture bytes, read as they arrive: a file or a pipe, or what a decoder makes of
// one. Used from one thread.
class ByteInput {
 public:
  virtual ~ByteInput();

  // Reads up to size bytes, waiting at most timeout_ms for them. Returns the count, 0 at the end
  // of the input, or -1 when nothing came in time or a signal interrupted the wait. Throws
  // AppError (failure), one line naming the input, on a read error or undecodable data.
  virtual long Read(char* buffer, size_t size, int timeout_ms) = 0;
};
