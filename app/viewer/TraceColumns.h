#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AnalyzerTypes.h"
#include "host/CaptureData.h"

// One part of a trace as the viewer draws it: a single edge at `start` (transitions 1, end is
// start + 1), or a band over samples [start, end) that holds `transitions` edges (two or more),
// drawn filled because its edges are closer than a pixel column.
struct TraceStep {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t transitions = 0;
};

// A trace over a view: its level at the first sample and its steps, in sample order.
struct TraceView {
  BitState level = kBitLow;
  std::vector<TraceStep> steps;
};

// Summarises one channel of a capture over the samples [start, end) for a view `columns` pixels
// wide: every edge where at most one falls in a column, and bands over runs of columns holding
// two or more, so that the answer never has more steps than the view has columns, however many
// edges the capture holds. Columns are found by bisection in the published transitions, and a
// run of empty columns is skipped in one step, so the cost grows with the columns drawn, not with
// the edges. Reads the capture only through its thread-safe calls, so it may run while the
// capture grows; `end` must not exceed the published length.
class TraceColumns {
 public:
  static TraceView Summarise(const host::CaptureData& capture, size_t channel_index, uint64_t start,
                             uint64_t end, uint32_t columns);
};
