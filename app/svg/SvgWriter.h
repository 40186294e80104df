#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "AnalyzerResults.h"
#include "AnalyzerTypes.h"
#include "Channel.h"
#include "SvgWindow.h"
#include "host/CaptureData.h"
#include "host/SettingsAccess.h"

// What a picture shows. The capture and the results are borrowed for the call to Write().
struct SvgPicture {
  const host::CaptureData* capture = nullptr;
  AnalyzerResults* results = nullptr;        // null: no bubbles
  std::vector<Channel> bubble_channels;      // where the results' bubbles go
  std::vector<host::ChannelEntry> channels;  // the analyzer's list; the ones in use are drawn
  DisplayBase radix = DisplayBase::Decimal;
  uint32_t sample_rate_hz = 0;  // 0: the axis counts samples
  uint64_t trigger_sample = 0;
  std::string title;      // the first line, e.g. the analyzer's name and settings
  SampleRange window;     // within the capture, not empty
  uint32_t width = 1200;  // pixels
};

// Draws an analysed capture as a logic analyzer shows it, as a plain SVG 1.1 file (no scripts,
// no external references, text as text):
//   - a title line and a line saying which samples and frames are shown;
//   - a time axis with round marks, in seconds from the trigger, and the trigger marked;
//   - one trace per channel in use, labelled with the channel list's label and the capture's
//     name for it, drawn as levels and edges; where a pixel column holds two edges or more the
//     trace becomes a filled band, so that a trace never has more parts than the plot has
//     pixel columns;
//   - over each bubble channel one box per frame from its start to its end sample, holding the
//     first of the results' bubble texts that fits; a frame too narrow for any text keeps its
//     box, and frames narrower than kMinFrameWidth pixels share one box per run.
// The file stays a few hundred kilobytes at most whatever the window holds.
class SvgWriter {
 public:
  // Writes the picture to `out` (check the stream afterwards). Throws std::invalid_argument when
  // there is no capture or the window is empty or reaches past the capture.
  static void Write(std::ostream& out, const SvgPicture& picture);

  // The span of the first kDefaultFrames frames, from the first one's start to the end of the
  // last; the whole capture when there are no frames.
  static SampleRange DefaultWindow(const AnalyzerResults& results, uint64_t capture_length);

  static constexpr uint64_t kDefaultFrames = 50;
  static constexpr double kMinFrameWidth = 3;  // pixels

 private:
  SvgWriter(std::string& svg, const SvgPicture& picture);

  double X(uint64_t sample) const;
  void WriteHeader();
  void WriteAxis(double top, double bottom);
  void WriteLabel(const std::string& label, const std::string& name, double lane_top,
                  const char* colour);
  void WriteTrace(size_t capture_index, double lane_top, const char* colour);
  void WriteBubbles(const Channel& channel, double lane_top);
  void WriteFrame(uint64_t frame_index, double x0, double x1, const Channel& channel, double top);
  void WriteFrameBox(double x0, double x1, double top);

  std::string& svg_;
  const SvgPicture& picture_;
  double plot_left_;
  double plot_width_;
  double scale_;       // pixels per sample
  std::string boxes_;  // the bubble boxes and their texts, written after the traces
  std::string texts_;
};
