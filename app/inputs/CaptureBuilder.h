#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CaptureSink.h"
#include "host/CaptureData.h"

// Fills the host library's CaptureData from a capture reader, on the reader's thread: channels
// device_id.0, device_id.1, ... in the reader's order, transitions as they come, published
// lengths as the reader settles them.
class CaptureBuilder final : public CaptureSink {
 public:
  using WarningHandler = std::function<void(uint64_t line, const std::string& message)>;

  // What becomes of the transitions: stored in the capture for a run, or only counted for a
  // listing of the channels, which must not hold every transition of a dump of thousands of
  // signals in memory.
  enum class Keep { kTransitions, kCounts };

  CaptureBuilder(std::shared_ptr<host::CaptureData> capture, uint64_t device_id,
                 WarningHandler on_warning, Keep keep = Keep::kTransitions);

  void Begin(const Header& header) override;
  void Transitions(const Transition* transitions, size_t count) override;
  void StartLevel(uint32_t channel, bool level) override;
  void Publish(uint64_t length) override;
  void Report(uint32_t channel, const ChannelReport& report) override;
  void End(uint64_t length) override;
  void Warning(uint64_t line, const std::string& message) override;

  bool Begun() const { return begun_; }
  bool Ended() const { return ended_; }
  // Valid once Begun().
  const Header& GetHeader() const { return header_; }
  uint64_t Length() const { return length_; }
  // Per channel, what the reader reported of it (all zero for most); valid once Ended().
  const std::vector<ChannelReport>& Reports() const { return reports_; }
  // Per channel, the transitions delivered so far; valid once Begun().
  const std::vector<uint64_t>& Counts() const { return counts_; }

 private:
  std::shared_ptr<host::CaptureData> capture_;
  uint64_t device_id_;
  WarningHandler on_warning_;
  Keep keep_;
  Header header_;
  std::vector<ChannelReport> reports_;
  std::vector<uint64_t> counts_;
  std::vector<uint64_t> samples_;  // one run of a batch, on its way to the capture
  bool begun_ = false;
  bool ended_ = false;
  uint64_t length_ = 0;
};
