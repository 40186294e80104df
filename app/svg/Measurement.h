#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AnalyzerResults.h"
#include "host/CaptureData.h"

// What lies between two markers: the samples [start, end), read exactly from the published
// capture and the committed frames, never from a drawing. The viewer's readout and
// `--measure` both come from here, so that a script gets the numbers the page shows.
//
// A marker stands at a sample's left edge, where that sample's transition is drawn; an edge at
// `start` is counted, one at `end` is not, so markers on two rising edges of a clock hold one
// rising and one falling edge, and one frame.
class Measurement {
 public:
  struct Edges {
    std::string name;
    uint64_t rising = 0;
    uint64_t falling = 0;
  };
  // The frame whose span [its start, the next frame's start) holds the sample at a marker.
  struct Count {
    int64_t frame = -1;  // -1: no frame there yet
    uint64_t value = 0;
  };

  // Measures samples [start, end) of `channels` (indices into the capture). Both ends are cut
  // to the published length; `results` may be null (no frames yet). The count at `end` is the
  // one at the sample there, or at the last published sample when `end` is past it. Reads only
  // through thread-safe calls, so it may run while the capture grows.
  static Measurement Take(const host::CaptureData& capture, const std::vector<size_t>& channels,
                          const AnalyzerResults* results, uint64_t start, uint64_t end);

  // One line: "1000:5000: 4000 samples, 40 µs, 25 kHz; clk 20 rising 20 falling; 8 frames;
  // count 3 at 1000, 11 at 5000, difference +8". Without a rate the times are left out.
  std::string Line(uint32_t sample_rate_hz) const;

  // "40 µs", "1.5 ms": the span at this rate, to nine significant digits.
  static std::string Duration(uint64_t samples, uint32_t sample_rate_hz);
  // "25 kHz": the rate at which `samples` is one period.
  static std::string Frequency(uint64_t samples, uint32_t sample_rate_hz);
  // "+8", "-3", "0": the count at the end less the one at the start.
  std::string Difference() const;

  uint64_t start = 0;
  uint64_t end = 0;
  std::vector<Edges> edges;
  uint64_t frames = 0;  // frames that start in [start, end)
  Count at_start;
  Count at_end;
};
