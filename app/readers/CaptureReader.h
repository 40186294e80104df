#pragma once

#include <cstddef>
#include <vector>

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

  // The channels a run uses, by index, once the capture has begun: the reader may leave out the
  // transitions of the others from then on (a dump holds thousands of signals and an analyzer
  // uses one or two), though its reports still account for them.
  virtual void UseOnly(const std::vector<bool>& in_use);
  // Whether the capture has begun (the sink has its header), after which UseOnly() may be
  // called. A reader without a header of its own begins at once.
  virtual bool Begun() const;
};
