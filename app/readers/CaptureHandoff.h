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
// step, handed over with a lock and a move, never copied again.
//
// The queue is bounded by what it holds (steps waiting and the round being delivered), counted
// in transitions. Handing over never waits, so a step may pass the bound; a reader asks
// WaitForRoom() first and decides itself what to do when there is none: a live device cannot be
// made to wait for long, a file can.
class CaptureHandoff final : public CaptureSink {
 public:
  // 4 Mi transitions of 16 bytes: 64 MiB, a second or more of a fast device's data.
  static constexpr uint64_t kDefaultCapacity = uint64_t{1} << 22;
  // At most this many transitions are delivered in one Deliver(), so that the consumer comes
  // back to its other work (a Ctrl-C, the memory it uses) at short intervals.
  static constexpr uint64_t kRoundTransitions = uint64_t{1} << 18;

  explicit CaptureHandoff(uint64_t capacity = kDefaultCapacity);

  // The reader's side, from one thread.
  void Begin(const Header& header) override;
  void Transitions(const Transition* transitions, size_t count) override;
  void Publish(uint64_t length) override;
  void End(uint64_t length) override;
  void Warning(uint64_t line, const std::string& message) override;
  // Waits up to timeout_ms until the handoff holds less than its capacity. False when it is
  // still full: the consumer has not taken enough meanwhile.
  bool WaitForRoom(int timeout_ms);

  // The consumer's side, from one other thread: delivers the steps that have arrived to `sink`,
  // in order, up to kRoundTransitions (at least one step), waiting up to timeout_ms when none
  // has. Returns true once End() has been delivered.
  bool Deliver(CaptureSink& sink, int timeout_ms);

  // Any thread: what has been handed over and not yet delivered.
  struct Backlog {
    uint64_t samples = 0;      // past the length the consumer has had
    uint64_t transitions = 0;  // held, the round being delivered included
    uint64_t Bytes() const { return transitions * sizeof(Transition); }
  };
  Backlog Held() const;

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

  const uint64_t capacity_;

  // The reader's thread only.
  Step building_;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable room_;
  std::deque<Step> ready_;
  std::vector<std::vector<Transition>> spare_;  // emptied batches, to be filled again
  uint64_t held_ = 0;                           // transitions queued or being delivered
  uint64_t handed_length_ = 0;                  // the length of the last step handed over
  uint64_t delivered_length_ = 0;               // the length of the last step delivered

  // The consumer's thread only.
  bool ended_ = false;
};
