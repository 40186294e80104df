#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "TransitionStore.h"
#include "host/CaptureData.h"

namespace host_detail {

// One channel of a capture: its level at sample 0 and its transition samples.
struct CaptureTrack {
  Channel channel;
  // Written by a late source only before the first sample is published; read by any thread.
  std::atomic<BitState> initial_level{kBitLow};
  std::string name;
  TransitionStore transitions;
  std::atomic<uint64_t> published_count{0};  // transitions readers may see
  std::atomic<uint64_t> published_bytes{0};  // what those take
  uint64_t last_transition = 0;              // writer only
  uint64_t next_allowed = 1;                 // writer only: the earliest sample it may append

  // Writer only: readers may see every transition appended so far.
  void Publish() {
    published_bytes.store(transitions.Bytes(), std::memory_order_relaxed);
    published_count.store(transitions.size(), std::memory_order_release);
  }
};

// Channels as keys of the index that finds a track by its channel.
struct ChannelHash {
  size_t operator()(const Channel& channel) const {
    uint64_t h = channel.device_id * 0x9e3779b97f4a7c15ull;
    h ^= (uint64_t{channel.channel_index} << 8 | static_cast<uint64_t>(channel.data_type)) +
         0x7f4a7c159e3779b9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

}  // namespace host_detail

struct host::CaptureData::Impl {
  std::vector<std::unique_ptr<host_detail::CaptureTrack>> tracks;  // fixed once sealed
  // Where each channel's track is: captures with a hundred thousand channels are declared in
  // linear time.
  std::unordered_map<Channel, size_t, host_detail::ChannelHash> index;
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
