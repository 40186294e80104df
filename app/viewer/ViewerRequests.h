#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnalyzerResults.h"
#include "AnalyzerTypes.h"
#include "ViewerChannel.h"
#include "ViewerExport.h"
#include "host/AnalyzerDriver.h"
#include "host/CaptureData.h"
#include "host/SettingsAccess.h"

// What the viewer shows: a run of an analyzer, read while it goes on. Everything here is fixed
// before the viewer starts, except what the two calls return: the results (null until the
// worker registers them) and how the run stands.
struct ViewerSource {
  std::shared_ptr<const host::CaptureData> capture;
  std::function<AnalyzerResults*()> results;
  std::function<host::RunState()> state;
  std::vector<host::ChannelEntry> channels;  // the analyzer's list; those in use are drawn
  std::vector<ViewerChannel> inputs;         // the capture's channels, in its order
  std::string analyzer_name;
  std::string title;  // the analyzer and its settings, as the picture's title shows them
  std::string capture_name;
  std::string export_name;  // the name the export download suggests
  uint32_t sample_rate_hz = 0;
  uint64_t trigger_sample = 0;
  DisplayBase radix = DisplayBase::Decimal;  // the page's first radix
  std::function<bool()> stopped_by_user;     // the user ended the capture; unset: never
};

// The viewer's questions and their answers, apart from HTTP. Every answer is sized by what a view
// shows (its pixel columns, the table's page), never by the capture: traces come from
// TraceColumns, bubbles from FrameSpans, a search looks at a bounded number of frames per call.
// The capture, the frames and the texts are read only through the host library's thread-safe
// calls, so any number of threads may ask while the capture grows and the worker commits frames.
//
//   info                                    the run: rate, trigger, length, frames, lanes, state
//   channels match                          the capture's channels whose name or path holds
//                                           `match` (any case), at most kMaxChannels of them
//   trace   lane start end columns          one lane's TraceView over samples [start, end)
//   frames  lane start end columns radix    the bubbles over a lane, with their texts
//   rows    first count radix               a page of the frames table (count up to kMaxRows)
//   at      sample radix                    the frame at a sample (FrameSpans::At)
//   search  value from radix                FrameSearch::Next
//   measure start end                       what lies in samples [start, end) (Measurement)
//   edge    lane sample dir                 the lane's first edge after (dir next) or last
//                                           before (dir previous) the sample, or -1
//
// trace and edge take `channel` (an index into the capture's channels, a kept one) in place of
// `lane`, for the lanes the user adds.
//   export  radix                           the analyzer's export, as a download
//   svg     start end width radix           the view as SVG (SvgWriter), as a download
//
// Numbers are whole and unsigned; radix is dec, hex, bin, ascii or asciihex.
class ViewerRequests {
 public:
  using Query = std::map<std::string, std::string>;

  struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::string download_name;                 // non-empty: an attachment of this name
    std::shared_ptr<const ViewerExport> file;  // set: the body is this file's bytes
    // Set: the body is the analyzer's export in this radix, which the caller has made
    // (ViewerExports: once per radix, not once per request).
    std::optional<DisplayBase> export_radix;
  };

  explicit ViewerRequests(ViewerSource source);

  // Answers request `name`. An unknown name is 404, a missing or bad parameter 400, with one
  // sentence as the body; an export before the worker made results 409.
  Reply Answer(const std::string& name, const Query& query) const;

  const ViewerSource& Source() const { return source_; }

  static constexpr uint32_t kMaxColumns = 8192;
  static constexpr uint64_t kMaxRows = 500;
  static constexpr size_t kMaxChannels = 200;
  static constexpr double kMinBubbleWidth = 3;  // pixels, as in the picture

 private:
  struct Lane {
    size_t capture_index;
    Channel channel;
    std::string label;
  };
  std::vector<Lane> Lanes() const;
  // The lane a trace or edge request names: one of the analyzer's, or a kept channel.
  Lane GetLane(const Query& query) const;

  Reply Info() const;
  Reply Channels(const Query& query) const;
  Reply Trace(const Query& query) const;
  Reply Frames(const Query& query) const;
  Reply Rows(const Query& query) const;
  Reply At(const Query& query) const;
  Reply Search(const Query& query) const;
  Reply Measure(const Query& query) const;
  Reply Edge(const Query& query) const;
  Reply Export(const Query& query) const;
  Reply Svg(const Query& query) const;

  ViewerSource source_;
};
