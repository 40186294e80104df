#include "AnalyzerChannelData.h"

#include <limits>
#include <mutex>
#include <string>

#include "AnalyzerImpl.h"
#include "BitLevel.h"
#include "CursorImpl.h"
#include "RunEnded.h"

namespace {

using host_detail::Flip;
using host_detail::RunEnded;
using host_detail::TransitionStore;

constexpr uint64_t kNoEdge = std::numeric_limits<uint64_t>::max();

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

// Points the fast path at transition next_, wherever the cursor was: decodes its block from the
// start up to it, so that next_sample_ and code_ hold it, and fast_end_ is how far its block and
// what is known both reach.
void Impl::Aim(AnalyzerChannelData& c) {
  if (c.next_ >= c.known_) {
    c.fast_end_ = 0;  // nothing known ahead: every step goes the slow way
    return;
  }
  const TransitionStore& store = c.impl_->track->transitions;
  c.next_sample_ = TransitionStore::Walk(store.BlockAt(c.next_ >> TransitionStore::kBlockBits),
                                         c.next_ & TransitionStore::kBlockMask, c.code_);
  ReachBlockEnd(c);
}

// Lets the fast path run to the end of the block of next_, or of what is known if that is less.
void Impl::ReachBlockEnd(AnalyzerChannelData& c) {
  const uint64_t block_end = (c.next_ | TransitionStore::kBlockMask) + 1;
  c.fast_end_ = block_end < c.known_ ? block_end : c.known_;
}

// Moves an aimed cursor's next_ over the transitions at or before `sample` and below `limit`, as
// far as its block and what is known reach, decoding each in order.
void Impl::WalkInBlock(AnalyzerChannelData& c, uint64_t sample, uint64_t limit) {
  while (c.next_ < limit && c.next_ < c.fast_end_ && c.next_sample_ <= sample) {
    ++c.next_;
    if (c.next_ < c.fast_end_) c.next_sample_ += host_detail::DecodeGap(c.code_);
  }
}

// The same for a cursor whose next_ has not moved since it was aimed or stepped, after more of
// the line may have become known: goes on decoding where it stopped.
void Impl::Reaim(AnalyzerChannelData& c) {
  if (c.next_ < c.fast_end_) {
    ReachBlockEnd(c);
  } else if (c.fast_end_ == c.next_ && (c.next_ & TransitionStore::kBlockMask) != 0) {
    // Step() left the cursor at the end of what was known, inside a block: next_sample_ holds the
    // transition before next_, and code_ is at the gap from it to next_.
    if (c.next_ >= c.known_) return;
    c.next_sample_ += host_detail::DecodeGap(c.code_);
    ReachBlockEnd(c);
  } else {
    Aim(c);
  }
}

// Moves the cursor onto transition next_ (below fast_end_) and decodes the one after it when it
// is known and in the same block.
void Impl::Step(AnalyzerChannelData& c) {
  c.sample_ = c.next_sample_;
  ++c.next_;
  c.level_ = Flip(c.level_);
  if (c.next_ < c.fast_end_)
    c.next_sample_ += host_detail::DecodeGap(c.code_);
  else if ((c.next_ & TransitionStore::kBlockMask) == 0)
    Aim(c);  // the next block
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
  if (next_ >= fast_end_) {
    if (next_ >= known_ && !Impl::Know(*this, next_ + 1))
      Impl::ThrowOutOfData(*this, "no further edge");
    Impl::Reaim(*this);
  }
  Impl::Step(*this);
}

uint64_t AnalyzerChannelData::GetSampleOfNextEdgeSlowly() {
  Impl::CheckHalt(*this);
  if (next_ >= known_ && !Impl::Know(*this, next_ + 1)) return kNoEdge;
  Impl::Reaim(*this);
  return next_sample_;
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
  Impl::Reaim(*this);
  // Walk the transitions passed over in the cursor's block, as a reset cursor passes one or
  // two; past the block, gallop over the blocks' headers and walk the one where it ends.
  const uint64_t was = next_;
  Impl::WalkInBlock(*this, sample_number, known_);
  if (next_ == fast_end_ && next_ < known_) {
    next_ = impl_->track->transitions.FirstPastFrom(next_, known_, sample_number);
    Impl::Aim(*this);
  }
  // Otherwise the walk left the cursor aimed, or at the end of what is known, where Reaim goes on.
  sample_ = sample_number;
  if ((next_ - was) & 1) level_ = Flip(level_);
}

// Every transition the cursor moved over is known and lies at or before sample_, so going back
// needs no waiting: find how many of them lie at or before sample_number. From where the last
// move back ended, when that lies at or before sample_number: walk on from there in its block.
// Otherwise gallop back over the blocks from the cursor's (a reset cursor goes back over one or
// two transitions) and walk the block where it ends.
void AnalyzerChannelData::MoveBackTo(uint64_t sample_number) {
  Impl::BackMark& back = impl_->back;
  const uint64_t was = next_;
  if (back.set && back.sample <= sample_number && back.next <= was) {
    next_ = back.next;
    next_sample_ = back.next_sample;
    code_ = back.code;
    Impl::ReachBlockEnd(*this);
    Impl::WalkInBlock(*this, sample_number, was);
    if (next_ == fast_end_) {  // off the end of the block: the rest as below
      next_ = impl_->track->transitions.FirstPastBackFrom(next_, was, sample_number);
      Impl::Aim(*this);
    }
  } else {
    next_ = impl_->track->transitions.FirstPastBackFrom(0, was, sample_number);
    Impl::Aim(*this);
  }
  sample_ = sample_number;
  if ((was - next_) & 1) level_ = Flip(level_);
  back.set = next_ < fast_end_;
  back.sample = sample_number;
  back.next = next_;
  back.next_sample = next_sample_;
  back.code = code_;
}

bool AnalyzerChannelData::WouldAdvancingToAbsPositionCauseTransition(uint64_t sample_number) {
  Impl::CheckHalt(*this);
  if (sample_number <= sample_) return false;
  Impl::KnowUpTo(*this, sample_number);
  Impl::Reaim(*this);
  return next_ < fast_end_ && next_sample_ <= sample_number;
}
