#pragma once

#include <cstdint>
#include <string>

// A dump as a simulator writes one for a real design: thousands of signals (a third of them
// 32-bit vectors) at a timescale of 1 ps, each time step holding a clock change and a fixed number
// of changes of other signals, so that the analyzer, using the clock alone, skips nearly
// everything the reader reads.
//
// Steps are 500 ps apart: the clock `clk` (id !) starts low and changes at every step, rising at
// odd steps, so `steps` steps hold (steps + 1) / 2 rising edges, and the reader, looking at the
// timestamps first, reads it at 2 GHz with one sample per step.
class WideDump {
 public:
  static constexpr uint32_t kSignals = 3000;
  static constexpr uint32_t kChangesPerStep = 40;  // the clock's among them
  static constexpr uint64_t kStepPs = 500;

  explicit WideDump(uint64_t steps);

  uint64_t Steps() const { return steps_; }
  uint64_t RisingEdges() const { return (steps_ + 1) / 2; }

  // Writes the dump; returns its size in bytes. Throws std::runtime_error when it cannot.
  uint64_t Write(const std::string& path) const;
  // Writes only a header of `signals` 1-bit declarations and one change; returns the size.
  static uint64_t WriteHeaderOnly(const std::string& path, uint32_t signals);

  // The steps that make about `bytes` of dump.
  static uint64_t StepsForBytes(uint64_t bytes);

 private:
  uint64_t steps_;
};
