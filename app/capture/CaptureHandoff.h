#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CaptureSink.h"

// Carries a capture from a reader on its own thread to a CaptureSink on the consumer's thread
// (analyzer-host's main thread, where the capture is built), keeping the sink's order. The
// reader's side is this CaptureSink; what arrives between two Publish() calls travels as one
// step, handed over with a lock and a move, never copied again. The queue is unbounded: a live
// device cannot be made to wait.
class CaptureHandoff final : public CaptureSink {
 public:
  CaptureHandoff() = default;

  // The reader's side, from one thread.
  void Begin(const Header& header) override;
  void Transitions(const Transition* transitions, size_t count) override;
  void Publish(uint64_t length) override;
  void End(uint64_t length) override;
  void Warning(uint64_t line, const std::string& message) override;

  // The consumer's side, from one other thread: delivers every step that has arrived to `sink`,
  // in order, waiting up to timeout_ms when none has. Returns true once End() has been delivered.
  bool Deliver(CaptureSink& sink, int timeout_ms);

  CaptureHandoff(const CaptureHandoff&) = delete;
  CaptureHandoff& operator=(const CaptureHandoff&) = delete;

 private:
  struct Step {
    std::optional<Header> header;
    std::vector<Transition> transitions;
    std::vector<std::pair<uint64_t, std::string>> warnings;
    uint64_t length = 0;
    bool publish = false;
    bool end = false;
  };

  void Hand(bool end, uint64_t length);

  // The reader's thread only.
  Step building_;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Step> ready_;
  std::vector<std::vector<Transition>> spare_;  // emptied batches, to be filled again

  // The consumer's thread only.
  bool ended_ = false;
};
