#pragma once

#include <atomic>
#include <cstdint>

#include "AnalyzerExport.h"
#include "AnalyzerTypes.h"

// A cursor on one captured line, handed out by Analyzer::GetAnalyzerChannelData for one run.
//
// Only the worker of that run may use it: every call is [analysis thread, during its run] (the
// tags are explained in Analyzer.h). The host owns it; it lives until the next run
// starts or the analyzer is destroyed. A cursor starts at sample 0 with the line's level there.
// It moves forward, except that AdvanceToAbsPosition() may also take it back to an earlier sample.
//
// Past the data: while the capture is still growing, a call that needs data not yet captured
// waits for it. Once the capture is finished, GetSampleOfNextEdge() answers the largest 64-bit
// value when no transition follows, while AdvanceToNextEdge() and AdvanceToAbsPosition() beyond
// the last sample end the run: they unwind the worker out of WorkerThread() to the host's thread
// wrapper. The same happens at the next call after the host stopped the run (Analyzer::KillThread)
// and at any call after the run ended. Analyzers must let that unwinding pass (no catch (...)).
class ANALYZER_EXPORT AnalyzerChannelData {
 public:
  struct Impl;  // the host library's own state, opaque to analyzers

  // [analysis thread] The sample the cursor is on. Never waits.
  uint64_t GetSampleNumber() const { return sample_; }

  // [analysis thread] The line's level at the cursor's sample. Never waits.
  BitState GetBitState() const { return level_; }

  // [analysis thread] Moves onto the first transition after the cursor's sample; GetBitState() then
  // gives the new level. Waits for live data; ends the run when a finished capture has no further
  // transition.
  void AdvanceToNextEdge() {
    // The next transition's sample is decoded; the one after it follows in the same block, a gap
    // of the one-byte form (below 128) away.
    if (next_ + 1 < fast_end_ && *code_ < 0x80 && Running()) {
      sample_ = next_sample_;
      next_sample_ += *code_;
      ++code_;
      ++next_;
      level_ = level_ == kBitLow ? kBitHigh : kBitLow;
      return;
    }
    AdvanceToNextEdgeSlowly();
  }

  // [analysis thread] The sample of the transition AdvanceToNextEdge() would move onto, without
  // moving; the largest 64-bit value when a finished capture has none. Waits for live data.
  uint64_t GetSampleOfNextEdge() {
    if (next_ < fast_end_ && Running()) return next_sample_;
    return GetSampleOfNextEdgeSlowly();
  }

  // [analysis thread] Moves onto sample_number, with the level there, forward or back; the next
  // AdvanceToNextEdge() goes to the first transition after sample_number. Going forward passes
  // transitions over: they are not edges any more. Going back makes them edges again (an analyzer
  // that skipped one line to the end of a level so steps it back to another line's edge inside that
  // level, and reads the level there). The cursor's own sample changes nothing. Waits for live
  // data; ends the run when a finished capture is shorter than sample_number + 1 samples.
  void AdvanceToAbsPosition(uint64_t sample_number) {
    if (sample_number < known_length_ && Running()) {
      if (sample_number == sample_) return;
      if (sample_number > sample_ &&
          (next_ < fast_end_ ? next_sample_ > sample_number : next_ >= known_)) {
        sample_ = sample_number;  // no transition passed over
        return;
      }
    }
    AdvanceToAbsPositionSlowly(sample_number);
  }

  // [analysis thread] True if a transition lies after the cursor's sample and at or before
  // sample_number. Waits for live data up to sample_number.
  bool WouldAdvancingToAbsPositionCauseTransition(uint64_t sample_number);

  AnalyzerChannelData(const AnalyzerChannelData&) = delete;
  AnalyzerChannelData& operator=(const AnalyzerChannelData&) = delete;

 private:
  friend class HostAccess;  // the host side of the library; not part of the analyzer interface
  // [analysis thread, in GetAnalyzerChannelData] A cursor at sample 0 with the line's level there.
  AnalyzerChannelData(Impl* impl, const std::atomic<int>* halt, BitState level);
  // [host thread, between runs] At the next run's start or the analyzer's end.
  ~AnalyzerChannelData();

  // [analysis thread] The common steps are inline above; everything else (waiting for live data,
  // a longer gap, the next block, the end of the data, a stopped run) goes through these.
  bool Running() const { return halt_->load(std::memory_order_relaxed) == 0; }
  void AdvanceToNextEdgeSlowly();
  uint64_t GetSampleOfNextEdgeSlowly();
  void AdvanceToAbsPositionSlowly(uint64_t sample_number);
  void MoveBackTo(uint64_t sample_number);

  Impl* impl_;
  const std::atomic<int>* halt_;  // non-zero once the run may not go on
  uint64_t sample_ = 0;
  BitState level_ = kBitLow;
  uint64_t next_ = 0;          // index of the first transition after sample_
  uint64_t known_ = 0;         // published transitions seen so far
  uint64_t known_length_ = 0;  // a published length seen no later than known_: every
                               // transition below it is among the first known_
  // The line's transitions are stored in blocks, as the gaps between them (host/src's
  // TransitionCode.h); the cursor decodes its block in order.
  uint64_t next_sample_ = 0;       // the sample of transition next_, while next_ < fast_end_
  const uint8_t* code_ = nullptr;  // the gap's code from transition next_ to the one after it
  uint64_t fast_end_ = 0;          // transitions below it are known and in the block of next_
};
