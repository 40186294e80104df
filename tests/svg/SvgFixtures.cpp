/*
 * Builds a finished capture from a table of lines, wraps it in a picture with fixed settings and
 * renders that to a string.
 */
#include "SvgFixtures.h"

#include <sstream>

namespace svg_test {

std::shared_ptr<host::CaptureData> MakeCapture(const std::vector<Line>& lines, uint64_t length) {
  auto capture = std::make_shared<host::CaptureData>();
  for (const Line& line : lines) {
    capture->AddChannel(line.channel, line.high ? kBitHigh : kBitLow, line.name);
  }
  // Transitions name their channel by its index, which is the position in `lines` because the
  // channels were added in that order.
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const uint64_t sample : lines[i].transitions)
      capture->AppendTransition(i, sample);
  }
  capture->Finish(length);
  return capture;
}

SvgPicture MakePicture(const host::CaptureData& capture, AnalyzerResults* results, uint64_t start,
                       uint64_t end) {
  SvgPicture picture;
  // Only the addresses are kept, so the capture and the results must outlive the picture.
  picture.capture = &capture;
  picture.results = results;
  picture.bubble_channels = {kClock};
  picture.channels = {{kClock, "Clock", true}, {kReset, "Reset", true}, {kSpare, "Spare", false}};
  picture.sample_rate_hz = 1000;
  picture.title = "Edgetally";
  picture.window = {start, end};
  return picture;
}

std::string Render(const SvgPicture& picture) {
  std::ostringstream out;
  SvgWriter::Write(out, picture);
  return out.str();
}

}  // namespace svg_test
