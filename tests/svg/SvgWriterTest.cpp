/*
 * Renders pictures of made-up captures and reads the SVG back through SvgInspect to check traces,
 * bands, bubbles, labels and escaping; the default window and refused windows are tested on
 * SvgWriter directly. Expected places are not fixed numbers: MappingOf takes the scale from a
 * trace of the same picture, and X turns samples into pixels with it. The captures differ mainly
 * in density, from frames wide enough for text to many edges on one pixel. ListResults counts the
 * calls for bubble texts, which shows when texts are made without need.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ListResults.h"
#include "SvgFixtures.h"
#include "SvgInspect.h"
#include "SvgWriter.h"

namespace {

using svg_test::kClock;
using svg_test::kReset;
using svg_test::kSpare;
using svg_test::Line;
using svg_test::MakeCapture;
using svg_test::MakePicture;
using svg_test::Render;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Where the picture puts sample s, read from a trace, which runs over the whole window.
struct Mapping {
  double left = 0;
  double per_sample = 0;
  uint64_t start = 0;
  // Takes a double and has no upper limit, so the window's end, one past its last sample, can be
  // asked for too. In the window 30 to 70, sample 40 lies 10 * per_sample right of left.
  double X(double sample) const {
    return left + (sample - static_cast<double>(start)) * per_sample;
  }
};

// The window must not be empty, as its length is the divisor. The trace ends where sample
// window.end would begin, so the pixels are divided by end - start, with no 1 taken off.
Mapping MappingOf(const std::string& trace, const SampleRange& window) {
  Mapping mapping;
  mapping.left = SvgInspect::Start(trace).first;
  mapping.per_sample =
      (SvgInspect::EndX(trace) - mapping.left) / static_cast<double>(window.end - window.start);
  mapping.start = window.start;
  return mapping;
}

// The texts come in document order and still escaped.
std::vector<std::string> TextsOf(const std::string& svg) {
  std::vector<std::string> texts;
  for (const SvgInspect::Text& text : SvgInspect::Texts(SvgInspect::Group(svg, "bubble-texts"))) {
    texts.push_back(text.text);
  }
  return texts;
}

// Includes to when a step lands on it: Every(10, 190, 10) gives 19 samples. A step of 0 would
// never end.
std::vector<uint64_t> Every(uint64_t from, uint64_t to, uint64_t step) {
  std::vector<uint64_t> samples;
  for (uint64_t s = from; s <= to; s += step)
    samples.push_back(s);
  return samples;
}

// A clock toggling every 10 samples and a reset line held high, 200 samples; ten frames of 20
// samples counting 0 to 9.
class SmallCaptureTest : public ::testing::Test {
 protected:
  // The spare channel has an edge of its own, so a picture that drew channels not in use would
  // show it. The last sample of a frame belongs to it: frame 0 is 0 to 19 and frame 1 starts at
  // 20.
  SmallCaptureTest()
      : capture_(MakeCapture({{kClock, "clk", false, Every(10, 190, 10)},
                              {kReset, "rst", true, {}},
                              {kSpare, "spare", false, {50}}},
                             200)) {
    for (uint64_t k = 0; k < 10; ++k)
      results_.Add(20 * k, 20 * k + 19, k);
  }

  std::shared_ptr<host::CaptureData> capture_;
  ListResults results_;
};

TEST_F(SmallCaptureTest, BubblesHoldTheTextsInOrderWhereTheirFramesAre) {
  const SvgPicture picture = MakePicture(*capture_, &results_, 0, 200);
  const std::string svg = Render(picture);

  EXPECT_THAT(TextsOf(svg), ElementsAre("0", "1", "2", "3", "4", "5", "6", "7", "8", "9"));
  const std::vector<std::string> traces = SvgInspect::Paths(svg, "trace");
  ASSERT_EQ(traces.size(), 2u) << "the spare channel is not in use";
  const Mapping at = MappingOf(traces[0], picture.window);
  EXPECT_GT(at.per_sample, 4);

  // Edges where the transitions are, rising first.
  const auto edges = SvgInspect::Edges(traces[0]);
  ASSERT_EQ(edges.size(), 19u);
  for (size_t i = 0; i < edges.size(); ++i) {
    // The first toggle is at sample 10, hence i + 1.
    EXPECT_NEAR(edges[i].first, at.X(10.0 * static_cast<double>(i + 1)), 0.01) << i;
  }
  // In SVG y grows downwards, so the higher level has the smaller y.
  EXPECT_LT(edges[0].second, SvgInspect::Start(traces[0]).second) << "the first edge rises";
  EXPECT_TRUE(SvgInspect::Edges(traces[1]).empty());

  // A box from each frame's start to past its end (less a half-pixel gap on each side), the
  // text in its middle.
  const auto boxes = SvgInspect::Rects(SvgInspect::Group(svg, "bubbles"));
  const auto texts = SvgInspect::Texts(SvgInspect::Group(svg, "bubble-texts"));
  ASSERT_EQ(boxes.size(), 10u);
  ASSERT_EQ(texts.size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    const double start = 20.0 * static_cast<double>(k);
    EXPECT_NEAR(boxes[k].x, at.X(start) + 0.5, 0.01) << k;
    // Frame k ends with sample 20k + 19, so its box reaches to where sample 20k + 20 begins. The
    // right edge is the sum of two printed numbers and gets twice the tolerance.
    EXPECT_NEAR(boxes[k].x + boxes[k].width, at.X(start + 20) - 0.5, 0.02) << k;
    EXPECT_NEAR(texts[k].x, at.X(start + 10), 0.01) << k;
  }
}

TEST_F(SmallCaptureTest, ChannelsInUseAreLabelledWithLabelAndName) {
  const std::string svg = Render(MakePicture(*capture_, &results_, 0, 200));
  EXPECT_THAT(svg, HasSubstr(">Clock</text>"));
  EXPECT_THAT(svg, HasSubstr(">clk</text>"));
  EXPECT_THAT(svg, HasSubstr(">Reset</text>"));
  EXPECT_THAT(svg, HasSubstr(">rst</text>"));
  // The search is case-sensitive, so the label and the name of the channel are looked for
  // separately.
  EXPECT_THAT(svg, Not(HasSubstr("Spare")));
  EXPECT_THAT(svg, Not(HasSubstr("spare")));
}

TEST_F(SmallCaptureTest, BubblesGoOverTheChannelsTheResultsName) {
  SvgPicture picture = MakePicture(*capture_, &results_, 0, 200);
  const std::string over_clock = Render(picture);
  // Nothing but the bubble channels changes between the three pictures, so a difference in the
  // boxes comes from them.
  picture.bubble_channels = {kReset};
  const std::string over_reset = Render(picture);
  picture.bubble_channels = {};
  const std::string none = Render(picture);

  const std::vector<double> labels = SvgInspect::TextYs(over_clock, "label");
  ASSERT_EQ(labels.size(), 2u);
  const auto clock_boxes = SvgInspect::Rects(SvgInspect::Group(over_clock, "bubbles"));
  const auto reset_boxes = SvgInspect::Rects(SvgInspect::Group(over_reset, "bubbles"));
  ASSERT_EQ(clock_boxes.size(), 10u);
  ASSERT_EQ(reset_boxes.size(), 10u);
  EXPECT_LT(clock_boxes[0].y, labels[0]);
  // Together with the line above this places the box at the clock's row: its top is above the
  // label, and its bottom less than 40 pixels above it.
  EXPECT_GT(clock_boxes[0].y + clock_boxes[0].height, labels[0] - 40);
  // Bubbles over the other channel must move by exactly the distance between the two rows.
  EXPECT_DOUBLE_EQ(reset_boxes[0].y - clock_boxes[0].y, labels[1] - labels[0]);
  EXPECT_TRUE(SvgInspect::Rects(SvgInspect::Group(none, "bubbles")).empty());
  // Ten texts for each of the first two pictures; the one without bubble channels asks for none.
  EXPECT_EQ(results_.bubble_calls, 20u);
}

TEST_F(SmallCaptureTest, TextsComeInTheChosenRadix) {
  SvgPicture picture = MakePicture(*capture_, &results_, 0, 200);
  // Changes how the results write their numbers; the frames and their order stay as they are.
  picture.radix = DisplayBase::Hexadecimal;
  EXPECT_THAT(TextsOf(Render(picture)), ElementsAre("0x00", "0x01", "0x02", "0x03", "0x04", "0x05",
                                                    "0x06", "0x07", "0x08", "0x09"));
}

TEST_F(SmallCaptureTest, AWindowShowsOnlyItsPart) {
  // Samples 30 to 69: the frames 1 (cut), 2 and 3 (cut); edges 40, 50 and 60.
  const SvgPicture picture = MakePicture(*capture_, &results_, 30, 70);
  const std::string svg = Render(picture);
  EXPECT_THAT(TextsOf(svg), ElementsAre("1", "2", "3"));
  const std::string trace = SvgInspect::Paths(svg, "trace")[0];
  const Mapping at = MappingOf(trace, picture.window);
  const auto edges = SvgInspect::Edges(trace);
  // The toggle at sample 30 only sets the level the trace starts with, and the one at 70 is
  // already outside, as the window's end is not part of it.
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_NEAR(edges[0].first, at.X(40), 0.01);
  EXPECT_NEAR(edges[2].first, at.X(60), 0.01);
  const auto boxes = SvgInspect::Rects(SvgInspect::Group(svg, "bubbles"));
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NEAR(boxes[0].x, at.X(30) + 0.5, 0.01) << "a frame cut at the window's start";
  EXPECT_NEAR(boxes[2].x + boxes[2].width, at.X(70) - 0.5, 0.02) << "and at its end";
  // The text names the last sample shown, 69, and not the end of the range, 70.
  EXPECT_THAT(svg, HasSubstr("samples 30 to 69 of 200 at 1 kHz"));
  EXPECT_THAT(svg, HasSubstr("frames 1 to 3 of 10"));
}

TEST(SvgWriterTest, NarrowFramesLoseTheirTextButKeepTheirBox) {
  const auto capture = MakeCapture({{kClock, "clk", false, {}}, {kReset, "rst", false, {}}}, 200);
  ListResults results;
  results.Add(0, 99, 7);
  results.Add(100, 103, 200);  // about 20 pixels: too narrow for "200"
  results.Add(104, 104, 1);    // one sample, about 5 pixels: too narrow for "1"
  results.Add(105, 199, 9);
  const std::string svg = Render(MakePicture(*capture, &results, 0, 200));
  EXPECT_THAT(TextsOf(svg), ElementsAre("7", "9"));
  const auto boxes = SvgInspect::Rects(SvgInspect::Group(svg, "bubbles"));
  // Frames without text still count here; the lower bounds below leave room for the gaps between
  // boxes.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_GT(boxes[1].width, 15);
  EXPECT_GT(boxes[2].width, 3);
}

TEST(SvgWriterTest, TheFirstTextThatFitsIsShown) {
  const auto capture = MakeCapture({{kClock, "clk", false, {}}}, 200);
  ListResults results;
  // The order matters: the list is tried from the front, so with "#" first the longer texts would
  // never be shown.
  results.SetTexts({"count 123456", "123456", "#"});
  results.Add(0, 99, 0);     // ~500 px
  results.Add(100, 109, 0);  // ~50 px
  results.Add(110, 112, 0);  // ~15 px
  results.Add(113, 113, 0);  // ~5 px: nothing fits
  const std::string svg = Render(MakePicture(*capture, &results, 0, 114));
  EXPECT_THAT(TextsOf(svg), ElementsAre("count 123456", "123456", "#"));
}

TEST(SvgWriterTest, FramesNarrowerThanAPixelShareBoxesAndAWideOneStaysWhole) {
  // 10 000 frames of 10 samples, then one of 900 000 samples, over about 1000 pixels.
  const auto capture = MakeCapture({{kClock, "clk", false, {}}}, 1000000);
  ListResults results;
  // About 1000 samples fall on one pixel, so one of these frames is a hundredth of a pixel wide
  // and all of them together take about 100 pixels.
  for (uint64_t k = 0; k < 10000; ++k)
    results.Add(10 * k, 10 * k + 9, k);
  results.Add(100000, 999999, 12345);
  const SvgPicture picture = MakePicture(*capture, &results, 0, 1000000);
  const std::string svg = Render(picture);

  EXPECT_THAT(TextsOf(svg), ElementsAre("12345"));
  EXPECT_EQ(results.bubble_calls, 1u) << "no text is made for frames that cannot show it";
  const auto boxes = SvgInspect::Rects(SvgInspect::Group(svg, "bubbles"));
  ASSERT_GE(boxes.size(), 2u);
  const Mapping at = MappingOf(SvgInspect::Paths(svg, "trace")[0], picture.window);
  EXPECT_NEAR(boxes.front().x, at.X(0) + 0.5, 0.01) << "the narrow frames share one box";
  // The shared box may end up to a pixel away from the border between narrow and wide frames,
  // while the wide frame's own edges are checked exactly.
  EXPECT_NEAR(boxes.front().x + boxes.front().width, at.X(100000), 1.01);
  EXPECT_NEAR(boxes.back().x, at.X(100000) + 0.5, 0.01);
  EXPECT_NEAR(boxes.back().x + boxes.back().width, at.X(1000000) - 0.5, 0.02);
  // Leaves room for one more box beside the shared one and the wide one.
  EXPECT_LE(boxes.size(), 3u);
}

TEST(SvgWriterTest, DenseStretchesBecomeBandsAndLoneEdgesStayExact) {
  // 2000 toggles from sample 1000 to 2999, then single edges at 50 000 and 80 000.
  std::vector<uint64_t> transitions = Every(1000, 2999, 1);
  transitions.push_back(50000);
  transitions.push_back(80000);
  const auto capture = MakeCapture({{kClock, "clk", false, transitions}}, 100000);
  // Null results give a picture with traces and no bubbles.
  const SvgPicture picture = MakePicture(*capture, nullptr, 0, 100000);
  const std::string svg = Render(picture);

  const std::string trace = SvgInspect::Paths(svg, "trace")[0];
  const Mapping at = MappingOf(trace, picture.window);
  const std::vector<std::string> band_paths = SvgInspect::Paths(svg, "band");
  ASSERT_EQ(band_paths.size(), 1u);
  const auto bands = SvgInspect::Bands(band_paths[0]);
  ASSERT_EQ(bands.size(), 1u);
  const double column = 1;  // a band ends at whole pixel columns
  // About 100 samples share a pixel, so the 2000 toggles cover some 20 pixels. The last one is at
  // 2999, which puts the right side at 3000.
  EXPECT_NEAR(bands[0].first, at.X(1000), column);
  EXPECT_NEAR(bands[0].second, at.X(3000), column);

  const auto edges = SvgInspect::Edges(trace);
  // None of the 2000 dense toggles may appear in the trace path as well, or the file would grow
  // with their number.
  ASSERT_EQ(edges.size(), 2u);
  const double low = SvgInspect::Start(trace).second;
  EXPECT_NEAR(edges[0].first, at.X(50000), 0.01);
  EXPECT_LT(edges[0].second, low) << "an even number of toggles leaves the line low; it rises";
  EXPECT_NEAR(edges[1].first, at.X(80000), 0.01);
  EXPECT_DOUBLE_EQ(edges[1].second, low);
}

TEST(SvgWriterTest, AnyWindowOfMillionsOfEdgesStaysUnderOneMegabyte) {
  // Two million toggles, one every sample, and a frame every two samples.
  constexpr uint64_t kEdges = 2000000;
  // One sample more than kEdges, because the last toggle is at sample kEdges itself and must lie
  // inside the capture.
  const auto capture = MakeCapture(
      {{kClock, "clk", false, Every(1, kEdges, 1)}, {kReset, "rst", true, Every(2, kEdges, 2)}},
      kEdges + 1);
  ListResults results;
  for (uint64_t k = 0; k < kEdges / 2; ++k)
    results.Add(2 * k, 2 * k + 1, k);

  // The windows go from about 2000 samples on a pixel to less than one. At 900 and 700 samples
  // neighbouring clock edges are a little over a pixel apart, so there is much less to merge than
  // in the long windows.
  for (const SampleRange window :
       {SampleRange{0, kEdges + 1}, SampleRange{12345, 1012345}, SampleRange{0, 5000},
        SampleRange{1000, 1900}, SampleRange{500000, 500700}}) {
    const std::string svg = Render(MakePicture(*capture, &results, window.start, window.end));
    EXPECT_LT(svg.size(), 1000000u) << window.start << ":" << window.end;
    EXPECT_THAT(svg, HasSubstr("</svg>"));
  }
  const std::string whole = Render(MakePicture(*capture, &results, 0, kEdges + 1));
  // One band path for each channel, however many stretches it holds. The whole capture also has to
  // keep to a limit ten times lower than the one above.
  EXPECT_EQ(SvgInspect::Paths(whole, "band").size(), 2u);
  EXPECT_LT(whole.size(), 100000u);
}

TEST(SvgWriterTest, DefaultWindowSpansTheFirstFiftyFrames) {
  ListResults results;
  EXPECT_EQ(SvgWriter::DefaultWindow(results, 700), (SampleRange{0, 700})) << "no frames";
  for (uint64_t k = 0; k < 3; ++k)
    results.Add(10 * k + 5, 10 * k + 14, k);
  // The last frame ends with sample 34, and the window's end is one past it.
  EXPECT_EQ(SvgWriter::DefaultWindow(results, 700), (SampleRange{5, 35})) << "three frames";
  for (uint64_t k = 3; k < 120; ++k)
    results.Add(10 * k + 5, 10 * k + 14, k);
  // The fiftieth frame, k = 49, runs from 495 to 504, so the window ends at 505 although 120
  // frames exist.
  EXPECT_EQ(SvgWriter::DefaultWindow(results, 700), (SampleRange{5, 505}));
  EXPECT_EQ(SvgWriter::DefaultWindow(results, 300), (SampleRange{5, 300})) << "cut to capture";
}

TEST(SvgWriterTest, TheWindowMustBeAPartOfTheCapture) {
  const auto capture = MakeCapture({{kClock, "clk", false, {}}}, 100);
  // Shared by the three refused calls and still empty after them: the picture has to be checked
  // before the first character is written.
  std::ostringstream out;
  // An empty window is refused, and so is one that ends a single sample behind the capture.
  EXPECT_THROW(SvgWriter::Write(out, MakePicture(*capture, nullptr, 5, 5)), std::invalid_argument);
  EXPECT_THROW(SvgWriter::Write(out, MakePicture(*capture, nullptr, 0, 101)),
               std::invalid_argument);
  SvgPicture no_capture = MakePicture(*capture, nullptr, 0, 100);
  no_capture.capture = nullptr;
  EXPECT_THROW(SvgWriter::Write(out, no_capture), std::invalid_argument);
  EXPECT_TRUE(out.str().empty());
}

TEST(SvgWriterTest, TheTriggerIsMarkedWhenItIsShown) {
  const auto capture = MakeCapture({{kClock, "clk", false, {}}}, 1000);
  SvgPicture picture = MakePicture(*capture, nullptr, 0, 1000);
  // At 1 kHz a sample is 1 ms, so the label -200 ms belongs to sample 50, and 0 ms to the trigger
  // at 250.
  picture.trigger_sample = 250;
  const std::string shown = Render(picture);
  const std::vector<std::string> marks = SvgInspect::Paths(shown, "trigger");
  ASSERT_EQ(marks.size(), 1u);
  const Mapping at = MappingOf(SvgInspect::Paths(shown, "trace")[0], picture.window);
  EXPECT_NEAR(SvgInspect::Start(marks[0]).first, at.X(250), 0.01);
  EXPECT_THAT(shown, HasSubstr(">0 ms</text>"));
  EXPECT_THAT(shown, HasSubstr(">-200 ms</text>"));

  // Lies outside the window, so there must be no mark at all, not one moved to the border.
  picture.trigger_sample = 5000;
  EXPECT_TRUE(SvgInspect::Paths(Render(picture), "trigger").empty());
}

TEST(SvgWriterTest, TitleAndNamesAreEscaped) {
  const auto capture = MakeCapture({{kClock, "d<0> & \"x\"", false, {}}}, 100);
  SvgPicture picture = MakePicture(*capture, nullptr, 0, 100);
  picture.title = "A & B <x>";
  const std::string svg = Render(picture);
  EXPECT_THAT(svg, HasSubstr("<title>A &amp; B &lt;x&gt;</title>"));
  EXPECT_THAT(svg, HasSubstr(">d&lt;0&gt; &amp; &quot;x&quot;</text>"));
  // Covers the whole document, so the title may not appear unescaped in any other place either.
  EXPECT_THAT(svg, Not(HasSubstr("<x>")));
}

}  // namespace
