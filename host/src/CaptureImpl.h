#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SegmentedArray.h"
#include "host/CaptureData.h"

namespace host_detail {

// One channel of a capture: its level at sample 0 and its transition samples.
struct CaptureTrack {
  Channel channel;
  BitState initial_level = kBitLow;
  std::string name;
  SegmentedArray<uint64_t> transitions;
  std::atomic<uint64_t> published_count{0};  // transitions readers may see
  uint64_t last_transition = 0;              // writer only
  uint64_t next_allowed = 1;                 // writer only: the earliest sample it may append
};

}  // namespace host_detail

struct host::CaptureData::Impl {
  std::vector<std::unique_ptr<host_detail::CaptureTrack>> tracks;  // fixed once sealed
  std::atomic<uint64_t> published_length{0};
  std::atomic<bool> finished{false};
  mutable std::atomic<bool> sealed{false};  // no more channels: a run or a Publish has begun

  // Cursors that need data not yet published wait here; Publish, Finish and a host stopping a run
  // wake them.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;

  void WakeAll() const {
    { std::lock_guard<std::mutex> lock(mutex); }
    changed.notify_all();
  }
};
