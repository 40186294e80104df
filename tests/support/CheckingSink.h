#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CaptureSink.h"

namespace edgetally_test {

// A capture sink that holds a reader to the sink's contract (Begin once, then transitions per
// channel strictly increasing, at least 1 and at least the published length, in batches that are
// never empty, a late level at most once per channel before its first transition and before any
// length above 0 is published, lengths never decreasing, at most one Report per channel with
// something to report and after that channel's last transition, End once past every transition,
// nothing after End) and sums up what it received in a digest that does not depend on how the input
// was split into chunks or how transitions were batched. The fuzz targets and the readers' tests
// share it.
class CheckingSink : public CaptureSink {
 public:
  void Begin(const Header& header) override;
  void Transitions(const Transition* transitions, size_t count) override;
  void StartLevel(uint32_t channel, bool level) override;
  void Publish(uint64_t length) override;
  void Report(uint32_t channel, const ChannelReport& report) override;
  void End(uint64_t length) override;
  void Warning(uint64_t line, const std::string& message) override;

  bool Begun() const { return begun_; }
  bool Ended() const { return ended_; }
  uint64_t Length() const { return length_; }
  uint32_t SampleRate() const { return sample_rate_hz_; }
  uint64_t TransitionCount() const { return transition_count_; }
  // Header, transitions in order, reports and end, then the warnings in order; Publish() is left
  // out. Warnings come as they are found while transitions come in batches, so how the two
  // interleave is not part of it.
  uint64_t Digest() const { return (digest_ + start_digest_) ^ (warning_digest_ * 31); }
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // The breaches of the contract in the order they happened (the first kMaxBreaches of them);
  // empty when the reader kept the rules.
  const std::vector<std::string>& Breaches() const { return breaches_; }
  // The first breach, or "".
  std::string Fault() const { return breaches_.empty() ? std::string() : breaches_.front(); }

  static constexpr size_t kMaxBreaches = 16;

 private:
  static void Mix(uint64_t& digest, uint64_t value);
  static void MixText(uint64_t& digest, const std::string& text);
  void Breach(const std::string& what);

  bool begun_ = false;
  bool ended_ = false;
  uint32_t sample_rate_hz_ = 0;
  uint64_t published_ = 0;
  uint64_t length_ = 0;
  uint64_t transition_count_ = 0;
  std::vector<uint64_t> last_sample_;  // per channel; 0 before its first transition
  std::vector<bool> reported_;         // per channel
  std::vector<bool> started_;          // per channel: given its level late
  std::vector<std::string> warnings_;
  uint64_t digest_ = 0xcbf29ce484222325ull;
  uint64_t warning_digest_ = 0xcbf29ce484222325ull;
  uint64_t start_digest_ = 0;
  std::vector<std::string> breaches_;
};

}  // namespace edgetally_test
