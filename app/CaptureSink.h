#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where a capture reader delivers what it reads. Readers call it on their own thread, in this
// order: Begin() once, then Transitions() and Publish() any number of times, then End() once;
// Warning() at any time.
class CaptureSink {
 public:
  struct Channel {
    std::string name;
    bool initial_level = false;  // the level at sample 0; true is high
  };

  struct Header {
    uint32_t sample_rate_hz = 0;
    std::vector<Channel> channels;  // in declaration order
  };

  struct Transition {
    uint32_t channel;  // index into Header::channels
    uint64_t sample;   // the first sample at the new level
  };

  virtual ~CaptureSink();

  // The capture's rate and channels with their levels at sample 0; before any transition.
  virtual void Begin(const Header& header) = 0;
  // A batch of transitions. Per channel the samples are strictly increasing across all batches,
  // at least 1, and at least the length last published.
  virtual void Transitions(const Transition* transitions, size_t count) = 0;
  // Every transition below `length` has been delivered. Lengths never decrease.
  virtual void Publish(uint64_t length) = 0;
  // The capture is complete with `length` samples, past every transition.
  virtual void End(uint64_t length) = 0;
  // Something the reader skipped or read in a way the user should know about. line is 0 when
  // the format has no lines.
  virtual void Warning(uint64_t line, const std::string& message) = 0;
};
