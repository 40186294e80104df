#pragma once

#include <cstdint>

#include "AnalyzerExport.h"
#include "AnalyzerTypes.h"
#include "Channel.h"

// One simulated line that an analyzer writes for the host: a starting level, then a level change
// wherever Transition() is called as the write position advances. The analyzer owns the
// descriptor; the host reads it after each GenerateSimulationData call and turns it into capture
// data, on the same thread: every call is [host thread, in GenerateSimulationData] or, for the
// analyzer's own set-up and the host's reading, [host thread, between runs] (the tags are
// explained in Analyzer.h).
class ANALYZER_EXPORT SimulationChannelDescriptor {
 public:
  struct Impl;  // the host library's own state, opaque to analyzers

  // [host thread] Made with the analyzer or its simulator, and destroyed with it.
  SimulationChannelDescriptor();
  ~SimulationChannelDescriptor();

  // [host thread, between runs] The line's channel, its rate and its starting level.
  void SetChannel(const Channel& channel);
  void SetSampleRate(uint32_t sample_rate_hz);
  void SetInitialBitState(BitState initial_bit_state);

  // [host thread, in GenerateSimulationData] Moves the write position num_samples forward at the
  // current level.
  void Advance(uint32_t num_samples);
  // [host thread, in GenerateSimulationData] Toggles the level at the write position. Two
  // transitions on one sample cancel out; one at sample 0 changes the starting level.
  void Transition();
  // [host thread, in GenerateSimulationData] Changes the level at the write position to bit_state
  // if it differs.
  void TransitionIfNeeded(BitState bit_state);

  // [host thread, between runs] The write position and the level there.
  uint64_t GetCurrentSampleNumber() const;
  BitState GetCurrentBitState() const;

  // [host thread, between runs] What the setters set.
  Channel GetChannel() const;
  uint32_t GetSampleRate() const;
  BitState GetInitialBitState() const;

  SimulationChannelDescriptor(const SimulationChannelDescriptor&) = delete;
  SimulationChannelDescriptor& operator=(const SimulationChannelDescriptor&) = delete;

 private:
  friend class HostAccess;  // the host side of the library; not part of the analyzer interface
  Impl* impl_;
};
