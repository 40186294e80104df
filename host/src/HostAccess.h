#pragma once

#include "Analyzer.h"
#include "AnalyzerImpl.h"
#include "CaptureImpl.h"
#include "CursorImpl.h"
#include "host/CaptureData.h"

// The host side of the library reaches the private state of the objects it hands to analyzers
// through this one friend.
class HostAccess {
 public:
  static Analyzer::Impl& Of(Analyzer& analyzer) { return *analyzer.impl_; }
  static const Analyzer::Impl& Of(const Analyzer& analyzer) { return *analyzer.impl_; }
  static const host::CaptureData::Impl& Of(const host::CaptureData& capture) {
    return *capture.impl_;
  }
  static AnalyzerResults::Impl& Of(AnalyzerResults& results) { return *results.impl_; }
  static const AnalyzerResults::Impl& Of(const AnalyzerResults& results) { return *results.impl_; }
  static const AnalyzerSettings::Impl& Of(const AnalyzerSettings& settings) {
    return *settings.impl_;
  }
  static SimulationChannelDescriptor::Impl& Of(SimulationChannelDescriptor& descriptor) {
    return *descriptor.impl_;
  }
  static const SimulationChannelDescriptor::Impl& Of(
      const SimulationChannelDescriptor& descriptor) {
    return *descriptor.impl_;
  }

  // A cursor at sample 0 of the impl's line, stopped by `halt`.
  static AnalyzerChannelData* NewCursor(AnalyzerChannelData::Impl* impl,
                                        const std::atomic<int>* halt) {
    return new AnalyzerChannelData(impl, halt,
                                   impl->track->initial_level.load(std::memory_order_relaxed));
  }
  static void DeleteCursor(AnalyzerChannelData* cursor) { delete cursor; }
};
