#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The capture every benchmark reads: a clock and a reset line sampled at 1 GHz.
//
// The clock starts low and changes every 4 samples, so it rises at 4, 12, 20, ... and falls at
// 8, 16, 24, ...: `edges` rising edges take 2 * edges transitions and 8 * edges samples. The reset
// line, low otherwise, is high for one clock period in every 1000: for period p with
// p % 1000 == 999 it rises at 8p + 2, between a falling and a rising clock edge, and falls at
// 8p + 10. The capture is 8 * edges + 4 samples long.
class ClockPattern {
 public:
  static constexpr uint32_t kSampleRateHz = 1000000000;
  static constexpr uint64_t kHalfPeriod = 4;
  static constexpr uint64_t kResetEvery = 1000;

  explicit ClockPattern(uint64_t edges);

  uint64_t Edges() const { return edges_; }
  uint64_t Length() const { return 8 * edges_ + 4; }
  uint64_t ResetPulses() const { return edges_ / kResetEvery; }

  // The transition samples of each line, in order.
  std::vector<uint64_t> ClockTransitions() const;
  std::vector<uint64_t> ResetTransitions() const;

  // Writes the pattern as a value change dump with a timescale of 1 ns: signals clk (id !) and
  // rst (id "), both low at #0, and a last timestamp at the capture's final sample. Returns the
  // file's size in bytes. Throws std::runtime_error when the file cannot be written.
  uint64_t WriteVcd(const std::string& path) const;
  // Writes the pattern as raw binary, one byte per sample: bit 0 clk, bit 1 rst. Returns the
  // file's size in bytes. Throws std::runtime_error when the file cannot be written.
  uint64_t WriteRaw(const std::string& path) const;

 private:
  uint64_t edges_;
};
