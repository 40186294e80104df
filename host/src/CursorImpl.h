#pragma once

#include <cstdint>
#include <string>

#include "AnalyzerChannelData.h"
#include "CaptureImpl.h"

// What a cursor needs beyond its inline state: the capture and the line it reads.
struct AnalyzerChannelData::Impl {
  const host::CaptureData::Impl* capture;
  const host_detail::CaptureTrack* track;

  // The slow steps, with access to the cursor's state.
  static void ThrowHalted(const AnalyzerChannelData& c);
  static void ThrowOutOfData(const AnalyzerChannelData& c, const std::string& what);
  static void CheckHalt(const AnalyzerChannelData& c);
  template <typename Ready>
  static bool WaitFor(const AnalyzerChannelData& c, Ready ready);
  static bool Know(AnalyzerChannelData& c, uint64_t count);
  static bool KnowUpTo(AnalyzerChannelData& c, uint64_t sample);
  static void Aim(AnalyzerChannelData& c);
  static void Reaim(AnalyzerChannelData& c);
  static void Step(AnalyzerChannelData& c);
};
