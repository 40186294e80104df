/*
 * Turns a request's name and text parameters into a reply. Answer picks the method by name; the
 * helpers parse and bound the parameters and throw BadRequest, which Answer turns into a 400,
 * while other exceptions pass on to the caller. The capture and the frames may grow during an
 * answer, so where two values must agree, the order in which they are read matters, and a count or
 * length is taken once and the rest kept within it. The methods share only `source_` and do not
 * change it. An export is not written here: the reply just names its radix.
 */
#include "ViewerRequests.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "Frame.h"
#include "FrameSearch.h"
#include "FrameSpans.h"
#include "Measurement.h"
#include "RadixNames.h"
#include "SvgWriter.h"
#include "TextCase.h"
#include "TextNumbers.h"
#include "TraceColumns.h"
#include "host/ResultsAccess.h"

namespace {

using nlohmann::json;

// A request the page should not have made: 400 with this sentence.
class BadRequest : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Returns a reference into `query`, so it holds only as long as the map does. A parameter that is
// present but empty passes here and is left to the caller to judge.
const std::string& Get(const ViewerRequests::Query& query, const char* name) {
  const auto found = query.find(name);
  if (found == query.end()) throw BadRequest(std::string("missing parameter ") + name);
  return found->second;
}

// Both bounds are allowed values. The parser is given only `max`, so `min` is tested after it:
// with 1 to 8192, the text 0 parses but is refused, and the sentence names the range.
uint64_t Number(const ViewerRequests::Query& query, const char* name, uint64_t min, uint64_t max) {
  const std::string& text = Get(query, name);
  uint64_t value = 0;
  if (!TextNumbers::ParseUnsigned(text, max, value) || value < min) {
    throw BadRequest(std::string("parameter ") + name + " takes a whole number from " +
                     std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

// The parameter is required: Decimal is only a starting value here and does not stand in for a
// missing or unknown radix, both of which end in a 400.
DisplayBase Radix(const ViewerRequests::Query& query) {
  DisplayBase radix = DisplayBase::Decimal;
  if (!RadixNames::Parse(Get(query, "radix"), radix)) {
    throw BadRequest(std::string("parameter radix takes ") + RadixNames::kChoices);
  }
  return radix;
}

ViewerRequests::Reply Json(const json& value) {
  ViewerRequests::Reply reply;
  // Texts come from the analyzer: bytes that are not UTF-8 are replaced, not refused.
  reply.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
  return reply;
}

// The samples [start, end) a request names, within the published part of the capture. A live
// capture's view may reach past what is published so far; it is cut there.
std::pair<uint64_t, uint64_t> Range(const ViewerRequests::Query& query, uint64_t length) {
  // `start` stops one short of the largest value, so that `start + 1`, the least `end` allowed,
  // cannot wrap to 0.
  const uint64_t start = Number(query, "start", 0, UINT64_MAX - 1);
  const uint64_t end = Number(query, "end", start + 1, UINT64_MAX);
  // Both ends are cut, so a view wholly past the published part comes out empty. With 1000 samples
  // published, 800 to 1500 becomes 800 to 1000, and 1200 to 1500 becomes 1000 to 1000.
  return {std::min(start, length), std::min(end, length)};
}

}  // namespace

// A null capture is refused at once because the methods dereference it without a test. `results`
// must be set too, as it is called unchecked; `state` and `stopped_by_user` may be unset.
ViewerRequests::ViewerRequests(ViewerSource source) : source_(std::move(source)) {
  if (!source_.capture) throw std::invalid_argument("the viewer needs a capture");
}

ViewerRequests::Reply ViewerRequests::Answer(const std::string& name, const Query& query) const {
  try {
    if (name == "info") return Info();
    if (name == "channels") return Channels(query);
    if (name == "trace") return Trace(query);
    if (name == "frames") return Frames(query);
    if (name == "rows") return Rows(query);
    if (name == "at") return At(query);
    if (name == "search") return Search(query);
    if (name == "measure") return Measure(query);
    if (name == "edge") return Edge(query);
    if (name == "export") return Export(query);
    if (name == "svg") return Svg(query);
  } catch (const BadRequest& error) {
    Reply reply;
    reply.status = 400;
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = error.what();
    return reply;
  }
  Reply reply;
  reply.status = 404;
  reply.content_type = "text/plain; charset=utf-8";
  reply.body = "no such request: " + name;
  return reply;
}

// A lane's number is its place in this list, not in `source_.channels`: entries that are not in
// use, or that the capture lacks, are skipped. With entries 0 and 2 in use and 1 not, lane 1 is
// entry 2. Info lists the lanes in this same order, so its positions are the `lane` values the
// other requests take.
std::vector<ViewerRequests::Lane> ViewerRequests::Lanes() const {
  std::vector<Lane> lanes;
  for (const host::ChannelEntry& entry : source_.channels) {
    if (!entry.in_use) continue;
    const std::ptrdiff_t index = source_.capture->FindChannel(entry.channel);
    if (index >= 0) lanes.push_back({static_cast<size_t>(index), entry.channel, entry.label});
  }
  return lanes;
}

// When a query has both `channel` and `lane`, `channel` decides and `lane` is not read.
ViewerRequests::Lane ViewerRequests::GetLane(const Query& query) const {
  if (query.count("channel") != 0) {
    // Tested before the index is parsed: on an empty list `size() - 1` would wrap to the largest
    // number and let every index through. The lane lists are tested first for the same reason.
    if (source_.inputs.empty()) throw BadRequest("the capture has no channels to add");
    const ViewerChannel& input =
        source_.inputs[Number(query, "channel", 0, source_.inputs.size() - 1)];
    const std::ptrdiff_t index = source_.capture->FindChannel(input.channel);
    // Being in the capture is not enough: the transitions of a channel that is not kept are left
    // out, so its trace would not show what the signal did.
    if (!input.kept || index < 0) {
      throw BadRequest("channel " + input.name +
                       " is not kept: name it with --view-channels to see it");
    }
    return {static_cast<size_t>(index), input.channel, input.name};
  }
  const std::vector<Lane> lanes = Lanes();
  if (lanes.empty()) throw BadRequest("the analyzer draws no channel");
  return lanes[Number(query, "lane", 0, lanes.size() - 1)];
}

ViewerRequests::Reply ViewerRequests::Info() const {
  const host::CaptureData& capture = *source_.capture;
  // The frames first: a frame never reaches past the capture published before it.
  AnalyzerResults* results = source_.results();
  const uint64_t frames = results != nullptr ? results->GetNumFrames() : 0;
  // Asked before the length: once this is true, the length read after it is the final one. The
  // other way round, a reply could call the run finished and still give a length that had grown
  // since.
  const bool finished = capture.IsFinished();
  const uint64_t length = capture.PublishedLength();
  // A source without `state` counts as Idle, which the reply below reports as running.
  const host::RunState state = source_.state ? source_.state() : host::RunState::Idle;

  std::vector<Channel> bubbles;
  // Until the worker has made results the list stays empty, and every lane reports `bubbles`
  // false.
  if (results != nullptr) bubbles = host::GetBubbleChannels(*results);
  json lanes = json::array();
  for (const Lane& lane : Lanes()) {
    lanes.push_back(
        {{"label", lane.label},
         {"name", capture.GetName(lane.capture_index)},
         {"bubbles", std::find(bubbles.begin(), bubbles.end(), lane.channel) != bubbles.end()}});
  }
  return Json({{"analyzer", source_.analyzer_name},
               {"title", source_.title},
               {"capture", source_.capture_name},
               {"exportName", source_.export_name},
               {"rate", source_.sample_rate_hz},
               {"trigger", source_.trigger_sample},
               {"length", length},
               {"finished", finished},
               {"running", state == host::RunState::Running || state == host::RunState::Idle},
               {"state", host::RunStateName(state)},
               {"stoppedByUser", source_.stopped_by_user && source_.stopped_by_user()},
               {"frames", frames},
               {"radix", RadixNames::Name(source_.radix)},
               {"lanes", std::move(lanes)}});
}

ViewerRequests::Reply ViewerRequests::Channels(const Query& query) const {
  const std::string& match = Get(query, "match");
  if (match.size() > 1000) throw BadRequest("parameter match takes at most 1000 bytes");
  json channels = json::array();
  uint64_t matches = 0;
  for (size_t i = 0; i < source_.inputs.size(); ++i) {
    const ViewerChannel& input = source_.inputs[i];
    const std::string& path = input.path.empty() ? input.name : input.path;
    if (!TextCase::ContainsIgnoringCase(path, match) &&
        !TextCase::ContainsIgnoringCase(input.name, match))
      continue;
    // Counting goes on past the limit, so that `matches` shows how many were left out: with 350
    // matches, 200 are listed and `matches` is 350.
    if (++matches > kMaxChannels) continue;
    // `index` is the place among all inputs, not in this shortened list, because GetLane takes it
    // back as `channel`.
    channels.push_back(
        {{"index", i}, {"name", input.name}, {"path", input.path}, {"kept", input.kept}});
  }
  return Json(
      {{"total", source_.inputs.size()}, {"matches", matches}, {"channels", std::move(channels)}});
}

ViewerRequests::Reply ViewerRequests::Trace(const Query& query) const {
  const Lane lane = GetLane(query);
  const uint64_t length = source_.capture->PublishedLength();
  const auto [start, end] = Range(query, length);
  const uint32_t columns = static_cast<uint32_t>(Number(query, "columns", 1, kMaxColumns));
  const TraceView view =
      TraceColumns::Summarise(*source_.capture, lane.capture_index, start, end, columns);
  json steps = json::array();
  for (const TraceStep& step : view.steps)
    steps.push_back(json::array({step.start, step.end, step.transitions}));
  // Sends back the range after the cut, so the steps can be placed even when the view asked for
  // reaches past the published samples.
  return Json({{"start", start},
               {"end", end},
               {"level", view.level == kBitHigh ? 1 : 0},
               {"steps", std::move(steps)}});
}

ViewerRequests::Reply ViewerRequests::Frames(const Query& query) const {
  const std::vector<Lane> lanes = Lanes();
  if (lanes.empty()) throw BadRequest("the analyzer draws no channel");
  // Takes `lane` only, unlike Trace and Edge: the bubble text below is made for a channel the
  // analyzer draws, not for one the user adds.
  const Lane& lane = lanes[Number(query, "lane", 0, lanes.size() - 1)];
  const DisplayBase radix = Radix(query);
  const uint32_t columns = static_cast<uint32_t>(Number(query, "columns", 1, kMaxColumns));
  AnalyzerResults* results = source_.results();
  const uint64_t length = source_.capture->PublishedLength();
  const auto [start, end] = Range(query, length);
  json spans = json::array();
  const uint64_t frames = results != nullptr ? results->GetNumFrames() : 0;
  if (results != nullptr) {
    for (const FrameSpan& span :
         FrameSpans::InView(*results, start, end, columns, kMinBubbleWidth)) {
      json texts = json::array();
      // Text is made only for a span of one frame, such as 7 to 7; a span of 7 to 12 goes out with
      // an empty list of texts.
      if (span.first == span.last) {
        for (std::string& text : host::MakeBubbleText(*results, span.first, lane.channel, radix))
          texts.push_back(std::move(text));
      }
      spans.push_back(json::array({span.first, span.last, span.start, span.end, std::move(texts)}));
    }
  }
  return Json({{"frames", frames}, {"spans", std::move(spans)}});
}

ViewerRequests::Reply ViewerRequests::Rows(const Query& query) const {
  const DisplayBase radix = Radix(query);
  const uint64_t first = Number(query, "first", 0, UINT64_MAX);
  const uint64_t count = Number(query, "count", 0, kMaxRows);
  AnalyzerResults* results = source_.results();
  const uint64_t frames = results != nullptr ? results->GetNumFrames() : 0;
  json rows = json::array();
  // Also covers missing results, as `frames` is then 0, and keeps `frames - first` from wrapping.
  // With 1200 frames, first 1000 and count 500 ask for min(500, 200) = 200 rows; first 1200 gives
  // no rows but still the frame count.
  if (first < frames) {
    host::MakeFrameTableRows(
        *results, first, std::min(count, frames - first), radix,
        [&](uint64_t i, const Frame& frame, const std::vector<std::string>& texts) {
          rows.push_back(json::array({i, frame.start_sample, frame.end_sample, texts}));
          return true;
        });
  }
  return Json({{"frames", frames}, {"rows", std::move(rows)}});
}

ViewerRequests::Reply ViewerRequests::At(const Query& query) const {
  const DisplayBase radix = Radix(query);
  const uint64_t sample = Number(query, "sample", 0, UINT64_MAX);
  AnalyzerResults* results = source_.results();
  const int64_t index = results != nullptr ? FrameSpans::At(*results, sample) : -1;
  // Stands for both no results yet and no frame at the sample. The reply then has no other field,
  // so `index` must be tested before the rest is read.
  if (index < 0) return Json({{"index", -1}});
  const Frame frame = results->GetFrame(static_cast<uint64_t>(index));
  json texts = json::array();
  for (std::string& text : host::MakeFrameTableText(*results, static_cast<uint64_t>(index), radix))
    texts.push_back(std::move(text));
  return Json({{"index", index},
               {"start", frame.start_sample},
               {"end", frame.end_sample},
               {"texts", std::move(texts)}});
}

ViewerRequests::Reply ViewerRequests::Search(const Query& query) const {
  const DisplayBase radix = Radix(query);
  const std::string& value = Get(query, "value");
  const uint64_t from = Number(query, "from", 0, UINT64_MAX);
  AnalyzerResults* results = source_.results();
  // Without results the search is answered as complete with nothing found, rather than as an
  // error.
  if (results == nullptr) return Json({{"found", -1}, {"next", 0}, {"finished", true}});
  // One call looks at a bounded number of frames, so a long search takes several requests, with
  // the `next` of one reply as the `from` of the following request.
  const FrameSearch::Result result =
      FrameSearch::Next(*results, value, from, radix, FrameSearch::kBudget);
  return Json({{"found", result.found}, {"next", result.next}, {"finished", result.finished}});
}

ViewerRequests::Reply ViewerRequests::Measure(const Query& query) const {
  const uint64_t start = Number(query, "start", 0, UINT64_MAX);
  // Unlike in Range, an end equal to the start is accepted and nothing is cut here. The reply
  // gives the start and end that the measurement holds, not the parameters.
  const uint64_t end = Number(query, "end", start, UINT64_MAX);
  std::vector<size_t> channels;
  // Edges are counted on the analyzer's own lanes; channels the user added to the view are not
  // among them.
  for (const Lane& lane : Lanes())
    channels.push_back(lane.capture_index);
  const Measurement m =
      Measurement::Take(*source_.capture, channels, source_.results(), start, end);
  // With a rate of 0 samples cannot be turned into time, so duration and frequency go out as empty
  // strings.
  const uint32_t rate = source_.sample_rate_hz;
  json edges = json::array();
  for (const Measurement::Edges& channel : m.edges)
    edges.push_back(
        {{"name", channel.name}, {"rising", channel.rising}, {"falling", channel.falling}});
  const auto count = [](const Measurement::Count& c) {
    return json{{"frame", c.frame}, {"value", c.value}};
  };
  return Json({{"start", m.start},
               {"end", m.end},
               {"samples", m.end - m.start},
               {"duration", rate != 0 ? Measurement::Duration(m.end - m.start, rate) : ""},
               {"frequency", rate != 0 ? Measurement::Frequency(m.end - m.start, rate) : ""},
               {"edges", std::move(edges)},
               {"frames", m.frames},
               {"atStart", count(m.at_start)},
               {"atEnd", count(m.at_end)},
               {"difference", m.Difference()},
               {"line", m.Line(rate)}});
}

ViewerRequests::Reply ViewerRequests::Edge(const Query& query) const {
  const Lane lane = GetLane(query);
  const uint64_t sample = Number(query, "sample", 0, UINT64_MAX);
  const std::string& dir = Get(query, "dir");
  if (dir != "next" && dir != "previous") throw BadRequest("parameter dir takes next or previous");
  const host::CaptureData& capture = *source_.capture;
  // The count first: transitions at or below it stay as they are while the capture grows.
  const uint64_t count = capture.TransitionCount(lane.capture_index);
  int64_t found = -1;
  if (dir == "next") {
    // The number of transitions up to and including the sample is also the index of the first one
    // after it. With edges at 10, 20 and 30, sample 20 gives 2, and index 2 is the edge at 30;
    // sample 30 gives 3, which is not below the count, so the answer stays -1. The minimum keeps
    // out transitions published after `count` was read.
    const uint64_t upto = std::min(capture.TransitionsUpTo(lane.capture_index, sample), count);
    if (upto < count) found = static_cast<int64_t>(capture.TransitionAt(lane.capture_index, upto));
  } else if (sample > 0) {
    // `sample - 1` leaves out an edge at the sample itself: with the same edges and sample 20, one
    // lies up to 19, so index 0 gives 10. Sample 0 has nothing before it and is kept out above,
    // where the subtraction would wrap.
    const uint64_t before =
        std::min(capture.TransitionsUpTo(lane.capture_index, sample - 1), count);
    if (before > 0)
      found = static_cast<int64_t>(capture.TransitionAt(lane.capture_index, before - 1));
  }
  return Json({{"sample", found}});
}

ViewerRequests::Reply ViewerRequests::Export(const Query& query) const {
  const DisplayBase radix = Radix(query);
  AnalyzerResults* results = source_.results();
  Reply reply;
  // Answered here so that no export is queued before there is anything to write.
  if (results == nullptr) {
    reply.status = 409;
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = "the analyzer has made no results yet";
    return reply;
  }
  reply.export_radix = radix;
  reply.content_type = "application/octet-stream";
  reply.download_name = source_.export_name;
  return reply;
}

ViewerRequests::Reply ViewerRequests::Svg(const Query& query) const {
  SvgPicture picture;
  // The picture borrows the capture through a plain pointer; `source_` shares its ownership and
  // keeps it alive while the picture is written.
  picture.capture = source_.capture.get();
  picture.results = source_.results();
  if (picture.results != nullptr)
    picture.bubble_channels = host::GetBubbleChannels(*picture.results);
  picture.channels = source_.channels;
  picture.radix = Radix(query);
  picture.sample_rate_hz = source_.sample_rate_hz;
  picture.trigger_sample = source_.trigger_sample;
  picture.title = source_.title;
  picture.width = static_cast<uint32_t>(Number(query, "width", 300, 8192));
  const auto [start, end] = Range(query, source_.capture->PublishedLength());
  // Range returns an empty window when the view starts at or past the published end, and a picture
  // needs at least one sample.
  if (start >= end) throw BadRequest("the view holds no published samples");
  picture.window = {start, end};
  std::ostringstream svg;
  SvgWriter::Write(svg, picture);
  Reply reply;
  reply.content_type = "image/svg+xml";
  reply.body = svg.str();
  // Named after the cut window: a view of 0 to 5000 with 3000 samples published is saved as
  // view-0-3000.svg.
  reply.download_name = "view-" + std::to_string(start) + "-" + std::to_string(end) + ".svg";
  return reply;
}
