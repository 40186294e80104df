#include "AnalyzerChannelData.h"

#include <limits>
#include <mutex>
#include <string>

#include "AnalyzerImpl.h"
#include "CursorImpl.h"
#include "RunEnded.h"

namespace {

using host_detail::CaptureTrack;
using host_detail::RunEnded;
using host_detail::SegmentedArray;
using Impl = AnalyzerChannelData::Impl;

constexpr uint64_t kNoEdge = std::numeric_limits<uint64_t>::max();

[[noreturn]] void ThrowHalted(const Impl& c) {
  if (c.halt->load(std::memory_order_acquire) == host_detail::kStopRequested)
    throw RunEnded{host::RunState::Stopped, "stopped by the host"};
  throw RunEnded{host::RunState::Failed, "a cursor was used after its run had ended"};
}

[[noreturn]] void ThrowOutOfData(const Impl& c, const std::string& what) {
  const uint64_t length = c.capture->published_length.load(std::memory_order_acquire);
  throw RunEnded{host::RunState::OutOfData, "channel " + c.track->name + ": " + what +
                                                "; the capture has " + std::to_string(length) +
                                                " samples"};
}

inline void CheckHalt(const Impl& c) {
  if (c.halt->load(std::memory_order_relaxed) != host_detail::kRunning) ThrowHalted(c);
}

// Waits until `ready` holds or the capture is finished; false when it finished without.
template <typename Ready>
bool WaitFor(const Impl& c, Ready ready) {
  if (ready()) return true;
  const host::CaptureData::Impl& capture = *c.capture;
  std::unique_lock<std::mutex> lock(capture.mutex);
  for (;;) {
    CheckHalt(c);
    if (ready()) return true;
    if (capture.finished.load(std::memory_order_acquire)) return ready();
    capture.changed.wait(lock);
  }
}

// Makes at least `count` transitions of the track known, waiting for live data; false when the
// finished capture has fewer.
bool Know(Impl& c, uint64_t count) {
  const bool ok = WaitFor(c, [&] {
    c.known = c.track->published_count.load(std::memory_order_acquire);
    return c.known >= count;
  });
  return ok;
}

// Makes every transition at or before `sample` known; false when the finished capture ends
// before it.
bool KnowUpTo(Impl& c, uint64_t sample) {
  const bool ok = WaitFor(
      c, [&] { return c.capture->published_length.load(std::memory_order_acquire) > sample; });
  c.known = c.track->published_count.load(std::memory_order_acquire);
  return ok;
}

inline uint64_t TransitionAt(Impl& c, uint64_t index) {
  if (index < c.segment_begin || index >= c.segment_end) {
    int segment;
    uint64_t offset;
    SegmentedArray<uint64_t>::Locate(index, segment, offset);
    c.segment = c.track->transitions.Segment(segment);
    c.segment_begin = SegmentedArray<uint64_t>::Begin(segment);
    c.segment_end = c.segment_begin + SegmentedArray<uint64_t>::Capacity(segment);
  }
  return c.segment[index - c.segment_begin];
}

inline BitState Flip(BitState level) {
  return level == kBitLow ? kBitHigh : kBitLow;
}

}  // namespace

AnalyzerChannelData::AnalyzerChannelData(Impl* impl) : impl_(impl) {}
AnalyzerChannelData::~AnalyzerChannelData() {
  delete impl_;
}

uint64_t AnalyzerChannelData::GetSampleNumber() const {
  return impl_->sample;
}

BitState AnalyzerChannelData::GetBitState() const {
  return impl_->level;
}

void AnalyzerChannelData::AdvanceToNextEdge() {
  Impl& c = *impl_;
  CheckHalt(c);
  if (c.next >= c.known && !Know(c, c.next + 1)) ThrowOutOfData(c, "no further edge");
  c.sample = TransitionAt(c, c.next);
  ++c.next;
  c.level = Flip(c.level);
}

uint64_t AnalyzerChannelData::GetSampleOfNextEdge() {
  Impl& c = *impl_;
  CheckHalt(c);
  if (c.next >= c.known && !Know(c, c.next + 1)) return kNoEdge;
  return TransitionAt(c, c.next);
}

void AnalyzerChannelData::AdvanceToAbsPosition(uint64_t sample_number) {
  Impl& c = *impl_;
  CheckHalt(c);
  if (sample_number <= c.sample) return;
  if (!KnowUpTo(c, sample_number))
    ThrowOutOfData(c, "advanced to sample " + std::to_string(sample_number));
  // Gallop from the cursor, then bisect: O(log n) in the transitions passed over. Every index
  // below `low` holds a transition at or before sample_number; `high` is the first known to lie
  // past it, or the end of what is known.
  uint64_t low = c.next;
  uint64_t probe = c.next;
  uint64_t step = 1;
  while (probe < c.known && TransitionAt(c, probe) <= sample_number) {
    low = probe + 1;
    probe = low + step;
    step *= 2;
  }
  uint64_t high = probe < c.known ? probe : c.known;
  while (low < high) {
    const uint64_t mid = low + (high - low) / 2;
    if (TransitionAt(c, mid) <= sample_number)
      low = mid + 1;
    else
      high = mid;
  }
  const uint64_t passed = low - c.next;
  c.next = low;
  c.sample = sample_number;
  if (passed & 1) c.level = Flip(c.level);
}

bool AnalyzerChannelData::WouldAdvancingToAbsPositionCauseTransition(uint64_t sample_number) {
  Impl& c = *impl_;
  CheckHalt(c);
  if (sample_number <= c.sample) return false;
  KnowUpTo(c, sample_number);
  return c.next < c.known && TransitionAt(c, c.next) <= sample_number;
}
