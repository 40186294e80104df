#include "AnalyzerChannelData.h"

#include <limits>
#include <mutex>
#include <string>

#include "AnalyzerImpl.h"
#include "CursorImpl.h"
#include "RunEnded.h"
#include "TransitionSearch.h"

namespace {

using host_detail::RunEnded;
using host_detail::SegmentedArray;

constexpr uint64_t kNoEdge = std::numeric_limits<uint64_t>::max();

BitState Flip(BitState level) {
  return level == kBitLow ? kBitHigh : kBitLow;
}

}  // namespace

using Impl = AnalyzerChannelData::Impl;

void Impl::ThrowHalted(const AnalyzerChannelData& c) {
  if (c.halt_->load(std::memory_order_acquire) == host_detail::kStopRequested)
    throw RunEnded{host::RunState::Stopped, "stopped by the host"};
  throw RunEnded{host::RunState::Failed, "a cursor was used after its run had ended"};
}

void Impl::ThrowOutOfData(const AnalyzerChannelData& c, const std::string& what) {
  const uint64_t length = c.impl_->capture->published_length.load(std::memory_order_acquire);
  throw RunEnded{host::RunState::OutOfData, "channel " + c.impl_->track->name + ": " + what +
                                                "; the capture has " + std::to_string(length) +
                                                " samples"};
}

void Impl::CheckHalt(const AnalyzerChannelData& c) {
  if (!c.Running()) ThrowHalted(c);
}

// Waits until `ready` holds or the capture is finished; false when it finished without.
template <typename Ready>
bool Impl::WaitFor(const AnalyzerChannelData& c, Ready ready) {
  if (ready()) return true;
  const host::CaptureData::Impl& capture = *c.impl_->capture;
  std::unique_lock<std::mutex> lock(capture.mutex);
  for (;;) {
    CheckHalt(c);
    if (ready()) return true;
    if (capture.finished.load(std::memory_order_acquire)) return ready();
    capture.changed.wait(lock);
  }
}

// Points the inline fast path at the transition after the cursor: its storage segment, and how
// far that segment and what is known both reach.
void Impl::Aim(AnalyzerChannelData& c) {
  if (c.next_ >= c.known_) {
    c.fast_end_ = c.known_;  // nothing known ahead: every step goes the slow way
    return;
  }
  int segment;
  uint64_t offset;
  SegmentedArray<uint64_t>::Locate(c.next_, segment, offset);
  c.segment_ = c.impl_->track->transitions.Segment(segment);
  c.segment_begin_ = SegmentedArray<uint64_t>::Begin(segment);
  const uint64_t end = c.segment_begin_ + SegmentedArray<uint64_t>::Capacity(segment);
  c.fast_end_ = end < c.known_ ? end : c.known_;
}

uint64_t Impl::TransitionAt(const AnalyzerChannelData& c, uint64_t index) {
  return c.impl_->track->transitions[index];
}

// Makes at least `count` transitions of the line known, waiting for live data; false when the
// finished capture has fewer.
bool Impl::Know(AnalyzerChannelData& c, uint64_t count) {
  return WaitFor(c, [&] {
    c.known_ = c.impl_->track->published_count.load(std::memory_order_acquire);
    return c.known_ >= count;
  });
}

// Makes every transition at or before `sample` known; false when the finished capture ends
// before it.
bool Impl::KnowUpTo(AnalyzerChannelData& c, uint64_t sample) {
  if (sample < c.known_length_) return true;
  uint64_t length = 0;
  const bool ok = WaitFor(c, [&] {
    length = c.impl_->capture->published_length.load(std::memory_order_acquire);
    return length > sample;
  });
  c.known_length_ = length;
  c.known_ = c.impl_->track->published_count.load(std::memory_order_acquire);
  return ok;
}

AnalyzerChannelData::AnalyzerChannelData(Impl* impl, const std::atomic<int>* halt, BitState level)
    : impl_(impl), halt_(halt), level_(level) {}
AnalyzerChannelData::~AnalyzerChannelData() {
  delete impl_;
}

void AnalyzerChannelData::AdvanceToNextEdgeSlowly() {
  Impl::CheckHalt(*this);
  if (next_ >= known_ && !Impl::Know(*this, next_ + 1))
    Impl::ThrowOutOfData(*this, "no further edge");
  sample_ = Impl::TransitionAt(*this, next_);
  ++next_;
  level_ = Flip(level_);
  Impl::Aim(*this);
}

uint64_t AnalyzerChannelData::GetSampleOfNextEdgeSlowly() {
  Impl::CheckHalt(*this);
  if (next_ >= known_ && !Impl::Know(*this, next_ + 1)) return kNoEdge;
  Impl::Aim(*this);
  return Impl::TransitionAt(*this, next_);
}

void AnalyzerChannelData::AdvanceToAbsPositionSlowly(uint64_t sample_number) {
  Impl::CheckHalt(*this);
  if (sample_number == sample_) return;
  if (sample_number < sample_) {
    MoveBackTo(sample_number);
    return;
  }
  if (!Impl::KnowUpTo(*this, sample_number))
    Impl::ThrowOutOfData(*this, "advanced to sample " + std::to_string(sample_number));
  // Gallop from the cursor, then bisect: O(log n) in the transitions passed over. Every index
  // below `low` holds a transition at or before sample_number; `high` is the first known to lie
  // past it, or the end of what is known.
  uint64_t low = next_;
  uint64_t probe = next_;
  uint64_t step = 1;
  while (probe < known_ && Impl::TransitionAt(*this, probe) <= sample_number) {
    low = probe + 1;
    probe = low + step;
    step *= 2;
  }
  const uint64_t high = probe < known_ ? probe : known_;
  low = host_detail::FirstTransitionPast(
      low, high, sample_number, [this](uint64_t i) { return Impl::TransitionAt(*this, i); });
  const uint64_t passed = low - next_;
  next_ = low;
  sample_ = sample_number;
  if (passed & 1) level_ = Flip(level_);
  Impl::Aim(*this);
}

// Every transition the cursor moved over is known and lies at or before sample_, so going back
// needs no waiting: find how many of them lie at or before sample_number, galloping back from the
// cursor (a reset cursor goes back over one or two transitions) and then bisecting.
void AnalyzerChannelData::MoveBackTo(uint64_t sample_number) {
  // Every index at or above `high` (below next_) holds a transition past sample_number; every
  // index below `low` one at or before it.
  uint64_t high = next_;
  uint64_t low = 0;
  uint64_t step = 1;
  while (high > 0) {
    const uint64_t probe = high > step ? high - step : 0;
    if (Impl::TransitionAt(*this, probe) <= sample_number) {
      low = probe + 1;
      break;
    }
    high = probe;
    step *= 2;
  }
  low = host_detail::FirstTransitionPast(
      low, high, sample_number, [this](uint64_t i) { return Impl::TransitionAt(*this, i); });
  const uint64_t undone = next_ - low;
  next_ = low;
  sample_ = sample_number;
  if (undone & 1) level_ = Flip(level_);
  Impl::Aim(*this);
}

bool AnalyzerChannelData::WouldAdvancingToAbsPositionCauseTransition(uint64_t sample_number) {
  Impl::CheckHalt(*this);
  if (sample_number <= sample_) return false;
  Impl::KnowUpTo(*this, sample_number);
  Impl::Aim(*this);
  return next_ < known_ && Impl::TransitionAt(*this, next_) <= sample_number;
}
