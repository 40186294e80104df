/*
 * Builds the whole SVG in one string and hands it to the stream at the end. Write checks the
 * picture, then WriteHeader draws everything from back to front: background, titles, axis, one
 * lane per channel and the trigger, since later SVG elements cover earlier ones. X maps samples to
 * pixels for traces, bubbles and the trigger, so they line up. Traces and bubbles are thinned out
 * by pixel column, which ties their size to the width of the plot and not to the number of edges
 * or frames.
 */
#include "SvgWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Bisection.h"
#include "Frame.h"
#include "SvgText.h"
#include "SvgTimeAxis.h"
#include "host/ResultsAccess.h"

namespace {

// Layout, in pixels.
constexpr double kPlotLeft = 170;
constexpr double kPlotRightMargin = 36;
constexpr double kTitleBaseline = 28;
constexpr double kSubtitleBaseline = 48;
constexpr double kTickLabelBaseline = 74;
constexpr double kAxisY = 84;
constexpr double kTickLength = 6;
constexpr double kLanesTop = 94;
constexpr double kLaneHeight = 72;
// The bubble box ends at 28, above the high level at 38. SVG's y grows downwards, so high is the
// smaller number.
constexpr double kBubbleTop = 8;  // within a lane
constexpr double kBubbleHeight = 20;
constexpr double kHighY = 38;
constexpr double kLowY = 62;
constexpr double kBottomMargin = 16;
constexpr double kLabelX = 16;
// 170 - 16 - 12 = 142 pixels, which leaves a gap of 12 between the longest label and the plot.
constexpr double kLabelWidth = kPlotLeft - kLabelX - 12;

constexpr double kTitleSize = 15;
constexpr double kSmallSize = 12;
constexpr double kTickSize = 11;
constexpr double kLabelSize = 13;
constexpr double kNameSize = 11;
constexpr double kBubbleTextSize = 11;
constexpr double kBubblePadding = 6;

// Colours: a dark screen as on a logic analyzer, and the Okabe-Ito palette, which readers with
// any common form of colour blindness can tell apart. Each trace also carries its label.
constexpr const char* kBackground = "#15171c";
constexpr const char* kPlotBackground = "#1c1f26";
constexpr const char* kText = "#e8eaed";
constexpr const char* kDimText = "#9aa0a6";
constexpr const char* kGrid = "#2e323b";
constexpr const char* kLaneLine = "#2a2d35";
constexpr const char* kTrigger = "#D55E00";
constexpr const char* kBubbleFill = "#0072B2";
constexpr const char* kBubbleEdge = "#56B4E9";
constexpr const char* kBubbleText = "#ffffff";
constexpr const char* kTraceColours[] = {"#56B4E9", "#E69F00", "#009E73",
                                         "#F0E442", "#CC79A7", "#D55E00"};

constexpr const char* kSans = "DejaVu Sans, Helvetica, Arial, sans-serif";
constexpr const char* kMono = "DejaVu Sans Mono, Menlo, Consolas, monospace";

std::string N(double value) {
  return SvgText::Number(value);
}

// `text` cut to whole characters so that it measures at most `width` pixels, with an ellipsis
// when cut.
std::string Fit(const std::string& text, double width, double font_size) {
  if (SvgText::Width(text, font_size) <= width) return text;
  std::string cut = text;
  // The ellipsis counts towards the width. When no character fits beside it, the loop ends with an
  // empty string and the ellipsis is returned alone.
  while (!cut.empty() && SvgText::Width(cut + "\xE2\x80\xA6", font_size) > width) {
    cut.pop_back();
    // Drop the rest of a UTF-8 sequence cut in two.
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) {
      cut.pop_back();
    }
    if (!cut.empty() && static_cast<unsigned char>(cut.back()) >= 0xC0) cut.pop_back();
  }
  return cut + "\xE2\x80\xA6";
}

std::string RateText(uint32_t rate) {
  if (rate == 0) return "no sample rate, times in samples";
  const char* units[] = {"Hz", "kHz", "MHz", "GHz"};
  double value = rate;
  int unit = 0;
  // 24000000 is divided twice and reads 24 MHz. The check on `unit` keeps the index inside the
  // table.
  while (value >= 1000 && unit < 3) {
    value /= 1000;
    ++unit;
  }
  return N(value) + " " + units[unit];
}

// The first frame in [low, high) whose end (or, with `by_start`, whose start) is at or after
// `sample`; frames are in sample order.
uint64_t FindFrame(const AnalyzerResults& results, uint64_t low, uint64_t high, uint64_t sample,
                   bool by_start) {
  // Bisection fetches only a few frames even from a long list, but it needs the compared samples
  // in ascending order. Callers read the result `high` as "no such frame".
  return Bisection::First(low, high, [&](uint64_t i) {
    const Frame frame = results.GetFrame(i);
    return (by_start ? frame.start_sample : frame.end_sample) >= sample;
  });
}

}  // namespace

SampleRange SvgWriter::DefaultWindow(const AnalyzerResults& results, uint64_t capture_length) {
  const uint64_t frames = results.GetNumFrames();
  if (frames == 0) return {0, capture_length};
  const Frame first = results.GetFrame(0);
  // With 3 frames this is frame 2, with 1000 frames it is frame 49.
  const Frame last = results.GetFrame(std::min(frames, kDefaultFrames) - 1);
  SampleRange range{first.start_sample, last.end_sample};
  // A frame's end sample belongs to the frame while a range excludes its end, hence one more:
  // frames from 100 to 899 give 100:900. The largest value is left as it is, since adding one
  // would wrap to 0.
  if (range.end < std::numeric_limits<uint64_t>::max()) ++range.end;
  range.end = std::min(range.end, capture_length);
  // Happens when the frames start at or after the end of the capture; Write would refuse such a
  // window.
  if (range.start >= range.end) return {0, capture_length};
  return range;
}

void SvgWriter::Write(std::ostream& out, const SvgPicture& picture) {
  if (picture.capture == nullptr) throw std::invalid_argument("there is no capture to draw");
  const uint64_t length = picture.capture->PublishedLength();
  // The rest of the class relies on this check: the scale divides by the window's length, and `end
  // - 1` must be a sample of the capture.
  if (picture.window.start >= picture.window.end || picture.window.end > length) {
    throw std::invalid_argument("the window " + std::to_string(picture.window.start) + ":" +
                                std::to_string(picture.window.end) +
                                " is not a part of the capture's " + std::to_string(length) +
                                " samples");
  }
  std::string svg;
  SvgWriter writer(svg, picture);
  writer.WriteHeader();
  // Nothing reaches the stream before the picture is complete, so an exception while drawing
  // leaves `out` untouched.
  out << svg;
}

// The plot is a whole number of pixels and at least 100 wide, so it can be cast to a column count
// without loss and never gives 0 columns. A width of 1200 leaves 994; a width of 200 is too small
// and yields a picture of 306 pixels. `scale_` uses `plot_width_`, so it must stay declared after
// it.
SvgWriter::SvgWriter(std::string& svg, const SvgPicture& picture)
    : svg_(svg),
      picture_(picture),
      plot_left_(kPlotLeft),
      plot_width_(std::max(100.0, std::floor(picture.width - kPlotLeft - kPlotRightMargin))),
      scale_(plot_width_ / static_cast<double>(picture.window.end - picture.window.start)) {}

// `sample` must not lie before the window, as the unsigned difference would wrap. The window's end
// is allowed and falls on the right edge of the plot.
double SvgWriter::X(uint64_t sample) const {
  return plot_left_ + static_cast<double>(sample - picture_.window.start) * scale_;
}

void SvgWriter::WriteHeader() {
  const host::CaptureData& capture = *picture_.capture;
  struct Lane {
    size_t index;
    std::string label;
    Channel channel;
  };
  std::vector<Lane> lanes;
  for (const host::ChannelEntry& entry : picture_.channels) {
    if (!entry.in_use) continue;
    const std::ptrdiff_t index = capture.FindChannel(entry.channel);
    // A channel the capture does not hold gets no lane, and the lanes below it move up.
    if (index < 0) continue;
    lanes.push_back({static_cast<size_t>(index), entry.label, entry.channel});
  }

  const double width = plot_left_ + plot_width_ + kPlotRightMargin;
  // Two lanes end at 94 + 2 * 72 = 238, which makes the picture 254 pixels high.
  const double lanes_bottom = kLanesTop + kLaneHeight * static_cast<double>(lanes.size());
  const double height = lanes_bottom + kBottomMargin;
  const SampleRange& window = picture_.window;

  svg_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + N(width) +
          "\" height=\"" + N(height) + "\" viewBox=\"0 0 " + N(width) + " " + N(height) + "\">\n";
  svg_ += "<title>" + SvgText::Escape(picture_.title) + "</title>\n";
  svg_ += "<rect width=\"" + N(width) + "\" height=\"" + N(height) + "\" fill=\"" + kBackground +
          "\"/>\n";
  svg_ += "<rect x=\"" + N(plot_left_) + "\" y=\"" + N(kAxisY) + "\" width=\"" + N(plot_width_) +
          "\" height=\"" + N(lanes_bottom - kAxisY) + "\" fill=\"" + kPlotBackground + "\"/>\n";

  // Title and what is shown.
  std::string shown =
      "samples " + std::to_string(window.start) + " to " + std::to_string(window.end - 1) + " of " +
      std::to_string(capture.PublishedLength()) + " at " + RateText(picture_.sample_rate_hz);
  if (picture_.results != nullptr) {
    const AnalyzerResults& results = *picture_.results;
    const uint64_t frames = results.GetNumFrames();
    // Frames from `first` up to but not including `end` touch the window. For 100:200 and frames
    // 50-99, 100-150, 180-220 and 200-250 this gives 1 and 3, shown as "frames 1 to 2 of 4". The
    // second search begins at `first`, so `end` is never below it.
    const uint64_t first = FindFrame(results, 0, frames, window.start, false);
    const uint64_t end = FindFrame(results, first, frames, window.end, true);
    shown += SvgText::kSeparator;
    if (first < end) {
      shown += "frames " + std::to_string(first) + " to " + std::to_string(end - 1) + " of " +
               std::to_string(frames);
    } else {
      shown += "no frames here (" + std::to_string(frames) + " in all)";
    }
  }
  shown += SvgText::kSeparator;
  shown += "time from the trigger at sample " + std::to_string(picture_.trigger_sample);
  // Fit comes before Escape: the width is that of the visible characters, and an entity such as
  // &amp; cannot be cut in two.
  svg_ += "<text x=\"" + N(kLabelX) + "\" y=\"" + N(kTitleBaseline) + "\" font-family=\"" + kSans +
          "\" font-size=\"" + N(kTitleSize) + "\" font-weight=\"bold\" fill=\"" + kText + "\">" +
          SvgText::Escape(Fit(picture_.title, width - 2 * kLabelX, kTitleSize)) + "</text>\n";
  svg_ += "<text x=\"" + N(kLabelX) + "\" y=\"" + N(kSubtitleBaseline) + "\" font-family=\"" +
          kSans + "\" font-size=\"" + N(kSmallSize) + "\" fill=\"" + kDimText + "\">" +
          SvgText::Escape(Fit(shown, width - 2 * kLabelX, kSmallSize)) + "</text>\n";

  // The axis goes first so that its grid lines lie behind the traces.
  WriteAxis(kAxisY, lanes_bottom);

  for (size_t lane = 0; lane < lanes.size(); ++lane) {
    const double top = kLanesTop + kLaneHeight * static_cast<double>(lane);
    // The colours repeat after the sixth lane.
    const char* colour = kTraceColours[lane % (sizeof kTraceColours / sizeof kTraceColours[0])];
    if (lane + 1 < lanes.size()) {
      svg_ += "<path d=\"M0 " + N(top + kLaneHeight) + "H" + N(width) + "\" stroke=\"" + kLaneLine +
              "\"/>\n";
    }
    WriteLabel(lanes[lane].label, capture.GetName(lanes[lane].index), top, colour);
    WriteTrace(lanes[lane].index, top, colour);
    const std::vector<Channel>& bubbles = picture_.bubble_channels;
    if (picture_.results != nullptr &&
        std::find(bubbles.begin(), bubbles.end(), lanes[lane].channel) != bubbles.end()) {
      WriteBubbles(lanes[lane].channel, top);
    }
  }

  // The trigger, over everything else in the plot.
  if (picture_.trigger_sample >= window.start && picture_.trigger_sample <= window.end) {
    const double x = X(picture_.trigger_sample);
    svg_ += "<path class=\"trigger\" d=\"M" + N(x) + " " + N(kAxisY) + "V" + N(lanes_bottom) +
            "\" stroke=\"" + kTrigger + "\" stroke-width=\"1.5\" stroke-dasharray=\"5 4\"/>\n";
    // A small triangle above the axis, its tip on the trigger line.
    svg_ += "<path d=\"M" + N(x - 5) + " " + N(kAxisY - 7) + "H" + N(x + 5) + "L" + N(x) + " " +
            N(kAxisY) + "Z\" fill=\"" + kTrigger + "\"/>\n";
  }
  svg_ += "</svg>\n";
}

void SvgWriter::WriteAxis(double top, double bottom) {
  const std::vector<SvgTick> ticks = SvgTimeAxis::Ticks(
      picture_.window, picture_.trigger_sample, picture_.sample_rate_hz, plot_width_, kTickSize);
  std::string grid;
  std::string marks;
  std::string labels;
  // Ticks count their x from the left edge of the plot. Grid lines and marks are gathered into one
  // path each, and the labels into one group that carries their shared font, which keeps the file
  // short.
  for (const SvgTick& tick : ticks) {
    const double x = plot_left_ + tick.x;
    grid += "M" + N(x) + " " + N(top) + "V" + N(bottom);
    // Upwards from the axis, towards the labels.
    marks += "M" + N(x) + " " + N(top) + "v" + N(-kTickLength);
    labels += "<text x=\"" + N(x) + "\" y=\"" + N(kTickLabelBaseline) + "\">" +
              SvgText::Escape(tick.label) + "</text>";
  }
  svg_ += "<path d=\"M" + N(plot_left_) + " " + N(top) + "H" + N(plot_left_ + plot_width_) + marks +
          "\" stroke=\"" + kDimText + "\"/>\n";
  if (!grid.empty()) svg_ += "<path d=\"" + grid + "\" stroke=\"" + kGrid + "\"/>\n";
  svg_ += "<g class=\"ticks\" font-family=\"" + std::string(kMono) + "\" font-size=\"" +
          N(kTickSize) + "\" fill=\"" + kDimText + "\" text-anchor=\"middle\">" + labels + "</g>\n";
  svg_ += "<text x=\"" + N(kLabelX) + "\" y=\"" + N(kTickLabelBaseline) + "\" font-family=\"" +
          kSans + "\" font-size=\"" + N(kTickSize) + "\" fill=\"" + kDimText + "\">" +
          (picture_.sample_rate_hz == 0 ? "samples from trigger" : "time from trigger") +
          "</text>\n";
}

void SvgWriter::WriteLabel(const std::string& label, const std::string& name, double lane_top,
                           const char* colour) {
  // The label's baseline is at 44 within the lane and the name's at 62, level with the trace's low
  // line.
  svg_ += "<text class=\"label\" x=\"" + N(kLabelX) + "\" y=\"" + N(lane_top + kHighY + 6) +
          "\" font-family=\"" + kSans + "\" font-size=\"" + N(kLabelSize) +
          "\" font-weight=\"bold\" fill=\"" + colour + "\">" +
          SvgText::Escape(Fit(label, kLabelWidth, kLabelSize)) + "</text>\n";
  svg_ += "<text class=\"name\" x=\"" + N(kLabelX) + "\" y=\"" + N(lane_top + kLowY) +
          "\" font-family=\"" + kSans + "\" font-size=\"" + N(kNameSize) + "\" fill=\"" + kDimText +
          "\">" + SvgText::Escape(Fit(name, kLabelWidth, kNameSize)) + "</text>\n";
}

void SvgWriter::WriteTrace(size_t index, double lane_top, const char* colour) {
  const host::CaptureData& capture = *picture_.capture;
  const uint64_t start = picture_.window.start;
  const uint64_t end = picture_.window.end;
  const double high = lane_top + kHighY;
  const double low = lane_top + kLowY;
  // The level at the first sample already includes a transition at that sample, so such an edge
  // must not be drawn again.
  bool level = capture.LevelAt(index, start) == kBitHigh;
  const auto y = [&](bool at) { return at ? high : low; };

  // Transitions drawn are those after the first sample: indices [first, last).
  const uint64_t first = capture.TransitionsUpTo(index, start);
  // With transitions at 10, 20 and 30 and the window 10:30, `first` is 1 and `last` is 2, so only
  // the edge at 20 is drawn.
  const uint64_t last = capture.TransitionsUpTo(index, end - 1);
  std::string path = "M" + N(plot_left_) + " " + N(y(level));
  std::string bands;

  // Runs along the old level to the edge, then up or down to the new one. It flips `level`, so
  // edges must be passed in sample order and none left out.
  const auto edge = [&](uint64_t sample) {
    level = !level;
    path += "H" + N(X(sample)) + "V" + N(y(level));
  };

  const uint64_t columns = static_cast<uint64_t>(plot_width_);
  // Up to one edge per column on average, each edge is drawn exactly where it is.
  if (last - first <= columns) {
    for (uint64_t i = first; i < last; ++i)
      edge(capture.TransitionAt(index, i));
  } else {
    // More edges than pixel columns: one step per column. A column with one edge draws it where
    // it is; one with more becomes part of a band from low to high.
    const uint64_t samples = end - start;  // more than `columns`, as it holds more edges
    const uint64_t whole = samples / columns;
    const uint64_t part = samples % columns;
    // Equals start + samples * k / columns, but without the large product that could overflow. For
    // 2500 samples in 994 columns, `whole` is 2 and `part` 512, so column 2 starts 4 + 1 = 5
    // samples in. As `whole` is at least 1, no column is empty.
    const auto column_start = [&](uint64_t k) { return start + whole * k + part * k / columns; };
    uint64_t before = first;  // transitions up to the column's first sample, exclusive
    bool in_band = false;
    double band_left = 0;
    double band_right = 0;
    for (uint64_t k = 0; k < columns; ++k) {
      const uint64_t next = k + 1 == columns ? end : column_start(k + 1);
      const uint64_t after = k + 1 == columns ? last : capture.TransitionsUpTo(index, next - 1);
      const uint64_t count = after - before;
      if (count >= 2) {
        // Neighbouring busy columns share one band. The line stops at the band's left edge, at the
        // level it had there.
        if (!in_band) {
          band_left = X(column_start(k));
          path += "H" + N(band_left);
          in_band = true;
        }
        band_right = X(next);
        // An even number of edges leads back to the same level, so only an odd number changes it:
        // three edges starting from low end high.
        if (count % 2 == 1) level = !level;
      } else {
        // The band is closed before the single edge is drawn, because the line has to resume at
        // the band's right edge first.
        if (in_band) {
          bands += "M" + N(band_left) + " " + N(high) + "H" + N(band_right) + "V" + N(low) + "H" +
                   N(band_left) + "Z";
          path += "M" + N(band_right) + " " + N(y(level));
          in_band = false;
        }
        // `before` is the index of the column's only edge.
        if (count == 1) edge(capture.TransitionAt(index, before));
      }
      before = after;
    }
    // A band that reaches the last column has no quiet column after it to close it.
    if (in_band) {
      bands += "M" + N(band_left) + " " + N(high) + "H" + N(band_right) + "V" + N(low) + "H" +
               N(band_left) + "Z";
      path += "M" + N(band_right) + " " + N(y(level));
    }
  }
  path += "H" + N(plot_left_ + plot_width_);

  // The bands come before the line, which is drawn on top of them.
  if (!bands.empty()) {
    svg_ += "<path class=\"band\" d=\"" + bands + "\" fill=\"" + colour +
            "\" fill-opacity=\"0.45\" stroke=\"" + colour + "\"/>\n";
  }
  svg_ += "<path class=\"trace\" d=\"" + path + "\" fill=\"none\" stroke=\"" + colour +
          "\" stroke-width=\"1.5\" stroke-linejoin=\"round\"/>\n";
}

void SvgWriter::WriteBubbles(const Channel& channel, double lane_top) {
  AnalyzerResults& results = *picture_.results;
  const uint64_t start = picture_.window.start;
  const uint64_t end = picture_.window.end;
  const uint64_t frames = results.GetNumFrames();
  const uint64_t columns = static_cast<uint64_t>(plot_width_);
  const uint64_t samples = end - start;
  const double top = lane_top + kBubbleTop;
  // Both strings are shared by all bubble channels, so the previous lane's boxes have to go first.
  boxes_.clear();
  texts_.clear();

  bool in_run = false;  // a run of narrow frames, drawn as one box
  double run_left = 0;
  double run_right = 0;
  const auto flush = [&]() {
    // A run is at least one pixel wide, so even a very short frame stays visible.
    if (in_run) WriteFrameBox(run_left, std::max(run_right, run_left + 1), top);
    in_run = false;
  };

  uint64_t i = FindFrame(results, 0, frames, start, false);
  while (i < frames) {
    const Frame frame = results.GetFrame(i);
    // Later frames start no earlier, so none of them can be in the window.
    if (frame.start_sample >= end) break;
    const uint64_t first = std::max(frame.start_sample, start);
    // As in the viewer: up to the next frame's start, so that neighbours do not overlap.
    const uint64_t last = std::max(frame.end_sample, frame.start_sample);
    uint64_t past = last == std::numeric_limits<uint64_t>::max() ? last : last + 1;
    if (i + 1 < frames) past = std::max(results.GetFrame(i + 1).start_sample, frame.start_sample);
    // The next frame already begins at or before the window's start, so nothing of this one is
    // left to show, and X would wrap for a `past` before the window.
    if (past <= start && frame.start_sample < start) {
      ++i;
      continue;
    }
    const double x0 = X(first);
    const double x1 = X(std::min(past, end));
    if (x1 - x0 >= kMinFrameWidth) {
      // The run to the left is finished before this frame gets its own box; otherwise it could go
      // on beyond the frame.
      flush();
      WriteFrame(i, x0, x1, channel, top);
      ++i;
      continue;
    }
    // A gap of up to one pixel does not break a run.
    if (in_run && x0 <= run_right + 1) {
      run_right = std::max(run_right, x1);
    } else {
      flush();
      in_run = true;
      run_left = x0;
      run_right = x1;
    }
    // Frames that start in the same pixel column as this one lie between it and the last of
    // them, so only that last one can be wide: skip to it.
    const uint64_t column = (first - start) / (samples / columns + 1) + 1;
    const uint64_t boundary = std::min(end, start + column * (samples / columns + 1));
    const uint64_t next = FindFrame(results, i + 1, frames, std::max(boundary, first + 1), true);
    // `next - 1` is the last frame that starts in this column. When that is the current frame, the
    // loop moves on by one, so it always advances.
    i = next - 1 > i ? next - 1 : i + 1;
  }
  flush();

  svg_ += "<g class=\"bubbles\" fill=\"" + std::string(kBubbleFill) + "\" stroke=\"" + kBubbleEdge +
          "\">" + boxes_ + "</g>\n";
  // The texts follow in a group of their own, so no box can cover them.
  if (!texts_.empty()) {
    svg_ += "<g class=\"bubble-texts\" font-family=\"" + std::string(kMono) + "\" font-size=\"" +
            N(kBubbleTextSize) + "\" fill=\"" + kBubbleText + "\" text-anchor=\"middle\">" +
            texts_ + "</g>\n";
  }
}

void SvgWriter::WriteFrame(uint64_t frame_index, double x0, double x1, const Channel& channel,
                           double top) {
  WriteFrameBox(x0, x1, top);
  const double room = x1 - x0 - kBubblePadding;
  for (const std::string& text :
       host::MakeBubbleText(*picture_.results, frame_index, channel, picture_.radix)) {
    // The first candidate that fits is taken, so their order decides. A box of 30 pixels has room
    // for 24. If none fits, the box stays without text.
    if (SvgText::Width(text, kBubbleTextSize) > room) continue;
    // SVG places text by its baseline, so it goes 0.36 of the font size, about 4 pixels, below the
    // middle of the box to look centred.
    texts_ += "<text x=\"" + N((x0 + x1) / 2) + "\" y=\"" +
              N(top + kBubbleHeight / 2 + kBubbleTextSize * 0.36) + "\">" + SvgText::Escape(text) +
              "</text>";
    break;
  }
}

void SvgWriter::WriteFrameBox(double x0, double x1, double top) {
  // Adjacent frames share their boundary sample; a small gap keeps their boxes apart.
  const double inset = x1 - x0 >= 4 ? 0.5 : 0;
  const double width = x1 - x0 - 2 * inset;
  const double radius = width >= 8 ? 3 : 0;
  boxes_ += "<rect x=\"" + N(x0 + inset) + "\" y=\"" + N(top) + "\" width=\"" + N(width) +
            "\" height=\"" + N(kBubbleHeight) + "\"";
  if (radius > 0) boxes_ += " rx=\"" + N(radius) + "\"";
  boxes_ += "/>";
}
