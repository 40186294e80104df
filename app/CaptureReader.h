#pragma once

#include <cstddef>

// Reads one capture format as a stream: the input arrives in chunks of any size, split anywhere,
// and the reader hands what it has read to its CaptureSink as it goes, so that a file and a pipe
// go through the same code and nothing needs the whole input in memory.
//
// Lifecycle: Feed() for each chunk in order, then Finish() once at the end of the input. Both
// throw CaptureError when the input is malformed; the reader is unusable afterwards. Each reader
// delivers to its sink at least one Publish() per Feed() once the capture has begun.
class CaptureReader {
 public:
  virtual ~CaptureReader();

  virtual void Feed(const char* data, size_t size) = 0;
  virtual void Finish() = 0;
};
