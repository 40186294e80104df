#include "FrameSearch.h"

#include <algorithm>
#include <vector>

#include "host/ResultsAccess.h"

FrameSearch::Result FrameSearch::Next(AnalyzerResults& results, const std::string& value,
                                      uint64_t from, DisplayBase radix, uint64_t budget) {
  Result result;
  const uint64_t frames = results.GetNumFrames();
  const uint64_t stop =
      from >= frames ? frames : from + std::min(frames - from, std::max<uint64_t>(budget, 1));
  for (uint64_t i = from; i < stop; ++i) {
    const std::vector<std::string> texts = host::MakeFrameTableText(results, i, radix);
    if (std::find(texts.begin(), texts.end(), value) != texts.end()) {
      result.found = static_cast<int64_t>(i);
      result.next = i + 1;
      return result;
    }
  }
  result.next = std::max(stop, from);
  result.finished = stop >= frames;
  return result;
}
