#pragma once

#include <cstdint>
#include <vector>

#include "AnalyzerResults.h"

// One bubble of a view: the frames first to last (one frame when they are equal), drawn from
// sample `start` up to sample `end` (exclusive). A frame's bubble runs from its start to the
// next frame's start, the last one's over its end sample.
struct FrameSpan {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t start = 0;
  uint64_t end = 0;
};

// Where committed frames lie, for views and the frames table. Frames are in sample order, as
// analyzers add them; every search is a bisection over the committed frames (by start through the
// host's index of frame blocks, by end through GetFrame()), so any thread may ask while the worker
// commits more.
class FrameSpans {
 public:
  // The bubbles over samples [start, end) drawn `columns` pixels wide: each frame at least
  // `min_width` pixels wide is a bubble of its own, and narrower ones that follow each other
  // share one, so that there are at most 2 * columns / min_width + 2 bubbles whatever the number
  // of frames. `min_width` must be at least 1.
  static std::vector<FrameSpan> InView(const AnalyzerResults& results, uint64_t start, uint64_t end,
                                       uint32_t columns, double min_width);

  // The frame that covers `sample`; failing that, the last one that starts before it; failing
  // that (no frames, or all start after it), -1.
  static int64_t At(const AnalyzerResults& results, uint64_t sample);

  // The first of the frames [low, high) whose end sample (or, with `by_start`, whose start
  // sample) is at or after `sample`.
  static uint64_t Find(const AnalyzerResults& results, uint64_t low, uint64_t high, uint64_t sample,
                       bool by_start);
};
