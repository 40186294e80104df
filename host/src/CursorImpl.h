#pragma once

#include <cstdint>
#include <string>

#include "AnalyzerChannelData.h"
#include "CaptureImpl.h"

// What a cursor needs beyond its inline state: the capture and the line it reads.
struct AnalyzerChannelData::Impl {
  const host::CaptureData::Impl* capture;
  const host_detail::CaptureTrack* track;

  // Where the last move back left the cursor: every transition below `next` lies at or before
  // `sample`, and `next_sample` and `code` are transition `next`'s, as the cursor held them. A
  // reset held at its active level sends its cursor ahead to the level's end and back again at
  // each step, a little further on each time: the next move back starts here, not at its block's
  // first transition.
  struct BackMark {
    bool set = false;
    uint64_t sample = 0;
    uint64_t next = 0;
    uint64_t next_sample = 0;
    const uint8_t* code = nullptr;
  } back;

  // The slow steps, with access to the cursor's state.
  static void ThrowHalted(const AnalyzerChannelData& c);
  static void ThrowOutOfData(const AnalyzerChannelData& c, const std::string& what);
  static void CheckHalt(const AnalyzerChannelData& c);
  template <typename Ready>
  static bool WaitFor(const AnalyzerChannelData& c, Ready ready);
  static bool Know(AnalyzerChannelData& c, uint64_t count);
  static bool KnowUpTo(AnalyzerChannelData& c, uint64_t sample);
  static void Aim(AnalyzerChannelData& c);
  static void ReachBlockEnd(AnalyzerChannelData& c);
  static void WalkInBlock(AnalyzerChannelData& c, uint64_t sample, uint64_t limit);
  static void Reaim(AnalyzerChannelData& c);
  static void Step(AnalyzerChannelData& c);
};
