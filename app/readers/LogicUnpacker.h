#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CaptureSink.h"

// Reads logic samples packed the way libsigrok packs them (unitsize bytes per sample,
// little-endian, bit b holding the channel whose index is b) into transitions for a CaptureSink.
// Only the channels it is given are read; the other bits (disabled channels, padding) are
// ignored. The samples are read where they lie: nothing is copied but the transitions.
//
// A channel whose bit lies beyond the first packet's samples is absent: old sessions declare
// more probes than their samples hold. It stays in the header, low and marked absent.
//
// Lifecycle: SetSampleRate() any time before the first sample, Feed() for each packet, Finish()
// once. The first sample gives the levels at sample 0, so the sink's Begin() comes with it (or
// with Finish(), all low, when no sample came). Each Feed() ends with one Publish().
class LogicUnpacker {
 public:
  struct Channel {
    std::string name;
    uint32_t bit;  // the channel's index in libsigrok's packets, below 64
  };

  // Throws CaptureError when a bit is 64 or more or two channels share one.
  LogicUnpacker(CaptureSink& sink, std::vector<Channel> channels);

  void SetSampleRate(uint32_t hz) { sample_rate_hz_ = hz; }
  uint32_t SampleRate() const { return sample_rate_hz_; }

  // From the next packet on, only the channels (by index) marked in `in_use` get transitions:
  // the others stay at the level they had, wanted by no one.
  void UseOnly(const std::vector<bool>& in_use);

  // Throws CaptureError when a channel that the first packet held lies beyond unitsize bytes.
  void Feed(const uint8_t* data, uint64_t samples, uint32_t unitsize);
  void Finish();

  uint64_t Length() const { return length_; }
  bool Finished() const { return finished_; }

 private:
  template <uint32_t kBytes>
  void Scan(const uint8_t* data, uint64_t samples, uint32_t stride);
  void LeaveOutAbsent(uint32_t unitsize);
  void BeginCapture(uint64_t first);
  void Flush();

  CaptureSink& sink_;
  std::vector<Channel> channels_;
  uint8_t channel_of_bit_[64] = {};
  uint64_t mask_ = 0;             // the bits of the channels present
  uint64_t used_ = ~uint64_t{0};  // the bits of the channels in use
  uint32_t highest_bit_ = 0;
  uint32_t sample_rate_hz_ = 0;
  uint64_t previous_ = 0;
  uint64_t length_ = 0;
  bool begun_ = false;
  bool finished_ = false;
  std::vector<CaptureSink::Transition> batch_;
  std::vector<std::string> absent_;  // per channel, why it is absent; empty: all are present
};
