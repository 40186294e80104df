/*
 * Turns the span between two markers into edge counts, frame counts and the values at both ends,
 * then into text. Take reads the frame count and the published length once each and bases its
 * later lookups on them, so the figures fit together while the capture grows. Line prints what
 * Take stored and does not go back to the capture.
 */
#include "Measurement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Frame.h"
#include "host/ResultsAccess.h"

namespace {

// The first committed frame that starts at or after `sample`: the host finds its block of frames
// by their first starts, decoding that one alone.
uint64_t FirstStartingAt(const AnalyzerResults& results, uint64_t frames, uint64_t sample) {
  return host::FindFrameStartingFrom(results, 0, frames, sample);
}

// The frame holding `sample` is the one before the first frame that starts after it. With frames
// starting at 0, 100 and 200, sample 150 gives after = 2 and so frame 1.
Measurement::Count CountAt(const AnalyzerResults* results, uint64_t frames, uint64_t sample) {
  Measurement::Count count;
  if (results == nullptr) return count;
  // Adding 1 to the largest sample would wrap to 0 and search from the beginning.
  const uint64_t after =
      FirstStartingAt(*results, frames, sample == UINT64_MAX ? sample : sample + 1);
  // No frame starts at or before the sample, so the count keeps its frame of -1.
  if (after == 0) return count;
  count.frame = static_cast<int64_t>(after - 1);
  count.value = results->GetFrame(after - 1).value;
  return count;
}

// `value` in the largest unit of `units` it reaches, to nine significant digits, trailing
// zeros dropped.
std::string Scaled(double value, const char* const* units, const double* scales, size_t count) {
  // Units run from largest to smallest; a value below them all stays in the last one.
  size_t unit = count - 1;
  for (size_t i = 0; i < count; ++i) {
    if (value >= scales[i]) {
      unit = i;
      break;
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value / scales[unit]);
  return std::string(text) + " " + units[unit];
}

}  // namespace

Measurement Measurement::Take(const host::CaptureData& capture, const std::vector<size_t>& channels,
                              const AnalyzerResults* results, uint64_t start, uint64_t end) {
  // The frames first: a committed frame never reaches past the capture published before it.
  const uint64_t frames = results != nullptr ? results->GetNumFrames() : 0;
  const uint64_t length = capture.PublishedLength();
  Measurement m;
  // After these two lines start <= end <= length holds, even for reversed markers, so the
  // subtractions below cannot wrap.
  m.start = std::min(start, length);
  m.end = std::min(std::max(end, m.start), length);
  for (const size_t index : channels) {
    Edges edges;
    edges.name = capture.GetName(index);
    if (m.end > m.start) {
      // Sample 0 has none before it, and start - 1 would wrap there, so both the count and the
      // level treat it apart.
      const uint64_t before = m.start == 0 ? 0 : capture.TransitionsUpTo(index, m.start - 1);
      const uint64_t transitions = capture.TransitionsUpTo(index, m.end - 1) - before;
      const BitState level =
          m.start == 0 ? capture.GetInitialLevel(index) : capture.LevelAt(index, m.start - 1);
      // Edges alternate, the first one away from the level before the span.
      const uint64_t away = (transitions + 1) / 2;
      // From low, 5 transitions are 3 rising and 2 falling; from high they are 2 rising and 3
      // falling.
      edges.rising = level == kBitLow ? away : transitions - away;
      edges.falling = transitions - edges.rising;
    }
    m.edges.push_back(std::move(edges));
  }
  // The difference of two frame indexes is the number of frames starting in the span; one starting
  // exactly at the end is not counted.
  if (results != nullptr) {
    m.frames =
        FirstStartingAt(*results, frames, m.end) - FirstStartingAt(*results, frames, m.start);
  }
  // An empty capture has no sample to look at, and length - 1 would wrap.
  if (length > 0) {
    m.at_start = CountAt(results, frames, std::min(m.start, length - 1));
    m.at_end = CountAt(results, frames, std::min(m.end, length - 1));
  }
  return m;
}

std::string Measurement::Duration(uint64_t samples, uint32_t sample_rate_hz) {
  static const char* const kUnits[] = {"s", "ms", "\xC2\xB5s", "ns", "ps"};
  static const double kScales[] = {1, 1e-3, 1e-6, 1e-9, 1e-12};
  if (samples == 0) return "0 s";
  // The rate must not be 0 here; Line leaves the times out in that case.
  return Scaled(static_cast<double>(samples) / sample_rate_hz, kUnits, kScales, 5);
}

std::string Measurement::Frequency(uint64_t samples, uint32_t sample_rate_hz) {
  static const char* const kUnits[] = {"GHz", "MHz", "kHz", "Hz", "mHz", "\xC2\xB5Hz"};
  static const double kScales[] = {1e9, 1e6, 1e3, 1, 1e-3, 1e-6};
  if (samples == 0) return "-";
  return Scaled(static_cast<double>(sample_rate_hz) / static_cast<double>(samples), kUnits, kScales,
                6);
}

std::string Measurement::Difference() const {
  if (at_start.frame < 0 || at_end.frame < 0) return "-";
  // The values are unsigned, so the larger one must come first in the subtraction; the sign is
  // added as text.
  if (at_end.value >= at_start.value) {
    const uint64_t more = at_end.value - at_start.value;
    return more == 0 ? "0" : "+" + std::to_string(more);
  }
  return "-" + std::to_string(at_start.value - at_end.value);
}

std::string Measurement::Line(uint32_t sample_rate_hz) const {
  // The position printed is the marker's own, even where Take read the count at the last published
  // sample.
  const auto count_at = [](const Count& count, uint64_t sample) {
    return (count.frame < 0 ? std::string("none") : std::to_string(count.value)) + " at " +
           std::to_string(sample);
  };
  std::string line = std::to_string(start) + ":" + std::to_string(end) + ": " +
                     std::to_string(end - start) + " samples";
  if (sample_rate_hz != 0) {
    line += ", " + Duration(end - start, sample_rate_hz) + ", " +
            Frequency(end - start, sample_rate_hz);
  }
  for (const Edges& channel : edges) {
    line += "; " + channel.name + " " + std::to_string(channel.rising) + " rising " +
            std::to_string(channel.falling) + " falling";
  }
  line += "; " + std::to_string(frames) + " frames; count " + count_at(at_start, start) + ", " +
          count_at(at_end, end) + ", difference " + Difference();
  return line;
}
