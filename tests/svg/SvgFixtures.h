#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Channel.h"
#include "SvgWriter.h"
#include "host/CaptureData.h"

// Captures and pictures for the tests of the SVG writer.
namespace svg_test {

inline const Channel kClock{1, 0};
inline const Channel kReset{1, 1};
inline const Channel kSpare{1, 2};

// One captured line: its level at sample 0 and its transition samples.
struct Line {
  Channel channel;
  std::string name;
  bool high = false;
  std::vector<uint64_t> transitions;
};

// A finished capture of `length` samples holding `lines`.
std::shared_ptr<host::CaptureData> MakeCapture(const std::vector<Line>& lines, uint64_t length);

// A picture of `capture` at 1 kHz with the channel list Clock, Reset (both in use) and Spare
// (not in use), bubbles over the clock and the window [start, end).
SvgPicture MakePicture(const host::CaptureData& capture, AnalyzerResults* results, uint64_t start,
                       uint64_t end);

// The picture as SvgWriter writes it.
std::string Render(const SvgPicture& picture);

}  // namespace svg_test
