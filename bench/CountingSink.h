#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CaptureSink.h"

// A capture sink that keeps nothing: it counts what a reader delivers, so that the reader's own
// cost can be measured apart from storing the capture.
class CountingSink final : public CaptureSink {
 public:
  void Begin(const Header& header) override;
  void Transitions(const Transition* transitions, size_t count) override;
  void Publish(uint64_t length) override;
  void End(uint64_t length) override;
  void Warning(uint64_t line, const std::string& message) override;

  uint64_t Channels() const { return channels_; }
  uint64_t TransitionCount() const { return transitions_; }
  uint64_t Length() const { return length_; }
  uint64_t Warnings() const { return warnings_; }
  uint64_t SampleSum() const { return sample_sum_; }

 private:
  uint64_t channels_ = 0;
  uint64_t transitions_ = 0;
  uint64_t sample_sum_ = 0;  // touches every delivered sample, as a real sink would
  uint64_t length_ = 0;
  uint64_t warnings_ = 0;
};
