#include "TraceColumns.h"

#include <algorithm>

namespace {

__extension__ typedef unsigned __int128 Wide;

}  // namespace

TraceView TraceColumns::Summarise(const host::CaptureData& capture, size_t channel_index,
                                  uint64_t start, uint64_t end, uint32_t columns) {
  TraceView view;
  if (start >= end || columns == 0) return view;
  view.level = capture.LevelAt(channel_index, start);

  // Transitions drawn are those after the first sample: indices [first, last).
  const uint64_t first = capture.TransitionsUpTo(channel_index, start);
  const uint64_t last = capture.TransitionsUpTo(channel_index, end - 1);
  if (last - first <= columns) {
    view.steps.reserve(last - first);
    for (uint64_t i = first; i < last; ++i) {
      const uint64_t at = capture.TransitionAt(channel_index, i);
      view.steps.push_back({at, at + 1, 1});
    }
    return view;
  }

  // More edges than columns, so more samples than columns too. Column k covers the samples from
  // start + floor(samples * k / columns) up to the next column's first sample; the products need
  // 128 bits.
  const Wide samples = end - start;
  const auto column_start = [&](uint64_t k) {
    return start + static_cast<uint64_t>(samples * k / columns);
  };
  // The column that holds `sample` (start <= sample < end): the last k whose start is at or
  // before it.
  const auto column_of = [&](uint64_t sample) {
    return static_cast<uint64_t>((Wide{sample - start + 1} * columns - 1) / samples);
  };

  uint64_t before = first;  // transitions before the current column
  while (before < last) {
    // Columns without an edge are skipped at once: go to the column of the next edge.
    const uint64_t next_edge = capture.TransitionAt(channel_index, before);
    const uint64_t k = column_of(next_edge);
    const uint64_t column_end = column_start(k + 1);
    const uint64_t after = std::min(last, capture.TransitionsUpTo(channel_index, column_end - 1));
    const uint64_t count = after - before;
    if (count == 1) {
      view.steps.push_back({next_edge, next_edge + 1, 1});
    } else {
      const uint64_t band_start = column_start(k);
      if (!view.steps.empty() && view.steps.back().transitions >= 2 &&
          view.steps.back().end == band_start) {
        view.steps.back().end = column_end;
        view.steps.back().transitions += count;
      } else {
        view.steps.push_back({band_start, column_end, count});
      }
    }
    before = after;
  }
  return view;
}
