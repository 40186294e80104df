#include "FrameSpans.h"

#include <vector>

#include <gtest/gtest.h>

#include "CountResults.h"
#include "FrameSearch.h"

namespace {

// Frames as a counter makes them: each from one edge to the next, sharing the boundary sample.
void AddTiled(CountResults& results, const std::vector<uint64_t>& starts, uint64_t end) {
  for (size_t i = 0; i < starts.size(); ++i)
    results.Add(starts[i], i + 1 < starts.size() ? starts[i + 1] : end, i);
}

TEST(FrameSpans, WideFramesAreBubblesOfTheirOwnNarrowOnesShare) {
  CountResults results;
  // Wide frames at 0 and 100, then twenty 1-sample frames, then a wide one at 220.
  std::vector<uint64_t> starts = {0, 100};
  for (uint64_t s = 200; s < 220; ++s)
    starts.push_back(s);
  starts.push_back(220);
  AddTiled(results, starts, 400);
  // 400 samples over 400 columns: a sample is a pixel; bubbles at least 3 wide.
  const std::vector<FrameSpan> spans = FrameSpans::InView(results, 0, 400, 400, 3);
  ASSERT_GE(spans.size(), 4u);
  EXPECT_EQ(spans[0].first, 0u);
  EXPECT_EQ(spans[0].last, 0u);
  EXPECT_EQ(spans[0].start, 0u);
  EXPECT_EQ(spans[0].end, 100u);  // up to the next frame, which starts on its end sample
  EXPECT_EQ(spans[1].first, 1u);
  EXPECT_EQ(spans[1].end, 200u);
  // The narrow ones in runs of bubbles at least 3 samples apart, none lost, in order.
  uint64_t next = 2;
  for (size_t i = 2; i + 1 < spans.size(); ++i) {
    EXPECT_EQ(spans[i].first, next);
    EXPECT_GE(spans[i].last, spans[i].first);
    next = spans[i].last + 1;
  }
  EXPECT_EQ(next, starts.size() - 1);
  EXPECT_EQ(spans.back().first, starts.size() - 1);
  EXPECT_EQ(spans.back().last, starts.size() - 1);
  EXPECT_EQ(spans.back().end, 400u);
}

TEST(FrameSpans, ViewsCutFramesAndTheirNumberStaysBoundedByPixels) {
  CountResults results;
  std::vector<uint64_t> starts;
  for (uint64_t s = 0; s < 2000000; s += 2)
    starts.push_back(s);
  AddTiled(results, starts, 2000000);
  for (const uint32_t columns : {1u, 300u, 1000u}) {
    const std::vector<FrameSpan> spans = FrameSpans::InView(results, 0, 2000000, columns, 3);
    EXPECT_LE(spans.size(), 2 * columns / 3 + 2);
    EXPECT_EQ(spans.front().first, 0u);
    EXPECT_EQ(spans.back().last, starts.size() - 1);
  }
  // A view inside one frame, and one at sample zoom.
  const std::vector<FrameSpan> inside = FrameSpans::InView(results, 1001, 1002, 100, 3);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].first, 500u);
  EXPECT_EQ(inside[0].start, 1001u);
  EXPECT_EQ(inside[0].end, 1002u);
  const std::vector<FrameSpan> close = FrameSpans::InView(results, 1000, 1010, 1000, 3);
  // Frames 500 to 504; 499 ends at 1000, where 500 starts and has the sample.
  ASSERT_EQ(close.size(), 5u);
  for (size_t i = 0; i < close.size(); ++i) {
    EXPECT_EQ(close[i].first, 500u + i);
    EXPECT_EQ(close[i].start, 1000u + 2 * i);
    EXPECT_EQ(close[i].end, 1002u + 2 * i);  // neighbours touch and do not overlap
  }
}

TEST(FrameSpans, TheCountAtAResetKeepsItsSample) {
  // As a counter makes them: the count 8 reached at the reset is the frame [75, 76], and the
  // next count starts on its end sample.
  CountResults results;
  results.Add(0, 75, 7);
  results.Add(75, 76, 8);
  results.Add(76, 85, 0);
  const std::vector<FrameSpan> spans = FrameSpans::InView(results, 0, 86, 860, 3);
  ASSERT_EQ(spans.size(), 3u);
  const uint64_t bounds[][2] = {{0, 75}, {75, 76}, {76, 86}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(spans[i].first, i);
    EXPECT_EQ(spans[i].last, i);
    EXPECT_EQ(spans[i].start, bounds[i][0]);
    EXPECT_EQ(spans[i].end, bounds[i][1]);
  }
}

TEST(FrameSpans, At) {
  CountResults results;
  EXPECT_EQ(FrameSpans::At(results, 0), -1);
  AddTiled(results, {10, 20, 30}, 40);
  const std::pair<uint64_t, int64_t> cases[] = {
      {0, -1}, {9, -1}, {10, 0}, {15, 0}, {20, 1}, {29, 1}, {40, 2}, {1000, 2}, {UINT64_MAX, 2}};
  for (const auto& [sample, frame] : cases)
    EXPECT_EQ(FrameSpans::At(results, sample), frame) << sample;
}

TEST(FrameSearch, NextWithinABudget) {
  CountResults results;
  for (uint64_t i = 0; i < 1000; ++i)
    results.Add(i, i + 1, i % 100);
  struct Case {
    const char* value;
    uint64_t from, budget;
    int64_t found;
    uint64_t next;
    bool finished;
  };
  const Case cases[] = {
      {"42", 0, 1000, 42, 43, false},   {"42", 43, 1000, 142, 143, false},
      {"42", 43, 50, -1, 93, false},    {"42", 93, 50, 142, 143, false},
      {"0x2A", 0, 1000, 42, 43, false}, {"999", 0, 1000, -1, 1000, true},
      {"042", 0, 1000, 42, 43, false},  {"0b101010", 0, 1000, 42, 43, false},
      {"4 2", 0, 1000, -1, 1000, true}, {"2A", 0, 1000, -1, 1000, true},
      {"1", 999, 10, -1, 1000, true},   {"1", 5000, 10, -1, 5000, true},
      {"", 0, 1000, -1, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " from " + std::to_string(c.from));
    const FrameSearch::Result result =
        FrameSearch::Next(results, c.value, c.from, DisplayBase::Decimal, c.budget);
    EXPECT_EQ(result.found, c.found);
    if (c.found < 0) {
      EXPECT_EQ(result.next, c.next);
      EXPECT_EQ(result.finished, c.finished);
    }
  }
  // In hex, every spelling of the number; in binary, its digits with or without 0b.
  for (const char* hex : {"0x2A", "2A", "2a", "0x2a", "0X002A", "0b101010"})
    EXPECT_EQ(FrameSearch::Next(results, hex, 0, DisplayBase::Hexadecimal, 1000).found, 42) << hex;
  EXPECT_EQ(FrameSearch::Next(results, "42", 0, DisplayBase::Hexadecimal, 1000).found, 66);
  EXPECT_EQ(FrameSearch::Next(results, "101010", 0, DisplayBase::Binary, 1000).found, 42);
}

}  // namespace
