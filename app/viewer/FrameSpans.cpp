#include "FrameSpans.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Bisection.h"
#include "Frame.h"
#include "host/ResultsAccess.h"

namespace {

// Where frame i's bubble ends (exclusive): at the next frame's start, so that neighbours, which
// share their boundary sample, do not overlap, and a one-sample frame (the count reached at a
// reset) keeps its sample. The last committed frame runs over its end sample.
uint64_t Past(const AnalyzerResults& results, uint64_t frames, uint64_t i, const Frame& frame) {
  if (i + 1 < frames) return std::max(results.GetFrame(i + 1).start_sample, frame.start_sample);
  const uint64_t last = std::max(frame.end_sample, frame.start_sample);
  return last == std::numeric_limits<uint64_t>::max() ? last : last + 1;
}

}  // namespace

uint64_t FrameSpans::Find(const AnalyzerResults& results, uint64_t low, uint64_t high,
                          uint64_t sample, bool by_start) {
  // By start, the host finds the block of frames without decoding the others.
  if (by_start) return host::FindFrameStartingFrom(results, low, high, sample);
  return Bisection::First(low, high,
                          [&](uint64_t i) { return results.GetFrame(i).end_sample >= sample; });
}

std::vector<FrameSpan> FrameSpans::InView(const AnalyzerResults& results, uint64_t start,
                                          uint64_t end, uint32_t columns, double min_width) {
  std::vector<FrameSpan> spans;
  if (start >= end || columns == 0) return spans;
  const uint64_t frames = results.GetNumFrames();
  const double per_pixel = static_cast<double>(end - start) / columns;
  // A span narrower than this many samples is drawn narrower than min_width pixels.
  const double narrow = std::max(1.0, min_width) * per_pixel;

  uint64_t i = Find(results, 0, frames, start, false);
  while (i < frames) {
    const Frame frame = results.GetFrame(i);
    if (frame.start_sample >= end) break;
    const uint64_t from = std::max(frame.start_sample, start);
    const uint64_t past = std::min(Past(results, frames, i, frame), end);
    if (past <= start && frame.start_sample < start) {
      ++i;  // ends where the view begins: the next frame covers that sample
      continue;
    }
    if (static_cast<double>(past - from) >= narrow) {
      spans.push_back({i, i, from, past});
      ++i;
      continue;
    }
    // A narrow frame: it and the frames that start within min_width pixels of it share a
    // bubble. The next narrow one then starts at least that far to the right, which bounds the
    // bubbles by the pixels.
    const double reach = std::ceil(static_cast<double>(from) + narrow);
    const uint64_t limit =
        reach >= static_cast<double>(end) ? end : std::max(from + 1, static_cast<uint64_t>(reach));
    uint64_t next = std::max(i + 1, Find(results, i + 1, frames, limit, true));
    Frame last = results.GetFrame(next - 1);
    // Of those, only the last can be wide: it keeps a bubble of its own.
    if (next - 1 > i && static_cast<double>(std::min(Past(results, frames, next - 1, last), end) -
                                            last.start_sample) >= narrow) {
      --next;
      last = results.GetFrame(next - 1);
    }
    spans.push_back(
        {i, next - 1, from, std::max(past, std::min(Past(results, frames, next - 1, last), end))});
    i = next;
  }
  return spans;
}

int64_t FrameSpans::At(const AnalyzerResults& results, uint64_t sample) {
  const uint64_t frames = results.GetNumFrames();
  // The first frame that starts after the sample; the one before it is the candidate.
  const uint64_t after = Find(results, 0, frames, sample == UINT64_MAX ? sample : sample + 1, true);
  if (after == 0) return -1;
  return static_cast<int64_t>(after - 1);
}
