#include "TraceColumns.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

const Channel kLine{1, 0};

std::shared_ptr<host::CaptureData> Capture(bool high, const std::vector<uint64_t>& transitions,
                                           uint64_t length) {
  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(kLine, high ? kBitHigh : kBitLow, "line");
  if (!transitions.empty()) capture->AppendTransitions(0, transitions.data(), transitions.size());
  capture->Finish(length);
  return capture;
}

std::vector<uint64_t> Every(uint64_t from, uint64_t to, uint64_t step) {
  std::vector<uint64_t> samples;
  for (uint64_t s = from; s < to; s += step)
    samples.push_back(s);
  return samples;
}

// What any summary must hold: steps in order, within the view, at most one per column, and as
// many transitions in all as the view holds, so the level after each step is right.
void CheckSummary(const host::CaptureData& capture, uint64_t start, uint64_t end, uint32_t columns,
                  const TraceView& view) {
  ASSERT_LE(view.steps.size(), columns);
  EXPECT_EQ(view.level, capture.LevelAt(0, start));
  uint64_t previous_end = start;
  uint64_t transitions = capture.TransitionsUpTo(0, start);
  for (const TraceStep& step : view.steps) {
    EXPECT_GE(step.start, previous_end);
    EXPECT_LT(step.start, step.end);
    EXPECT_LE(step.end, end);
    // Transitions in [from, to]; the one at the view's first sample is in its level, not a step.
    const auto between = [&](uint64_t from, uint64_t to) {
      from = std::max(from, start + 1);
      return capture.TransitionsUpTo(0, to) - capture.TransitionsUpTo(0, from - 1);
    };
    if (step.transitions == 1) {
      EXPECT_EQ(step.end, step.start + 1);
      EXPECT_EQ(between(step.start, step.start), 1u);
    } else {
      EXPECT_GE(step.transitions, 2u);
      EXPECT_EQ(between(step.start, step.end - 1), step.transitions);
    }
    transitions += step.transitions;
    previous_end = step.end;
  }
  EXPECT_EQ(transitions, capture.TransitionsUpTo(0, end - 1));
}

TEST(TraceColumns, Summaries) {
  struct Case {
    const char* what;
    bool high;
    std::vector<uint64_t> transitions;
    uint64_t length, start, end;
    uint32_t columns;
    std::vector<TraceStep> steps;
  };
  const std::vector<Case> cases = {
      {"no edges", true, {}, 100, 0, 100, 10, {}},
      {"sparse edges drawn where they are",
       false,
       {10, 20, 55},
       100,
       0,
       100,
       10,
       {{10, 11, 1}, {20, 21, 1}, {55, 56, 1}}},
      {"the view's first sample's edge is before the view",
       false,
       {10, 20, 55},
       100,
       10,
       100,
       10,
       {{20, 21, 1}, {55, 56, 1}}},
      {"the end is not drawn", false, {10, 20, 55}, 100, 0, 55, 10, {{10, 11, 1}, {20, 21, 1}}},
      {"every sample an edge: one band",
       false,
       Every(1, 1000, 1),
       1000,
       0,
       1000,
       10,
       {{0, 1000, 999}}},
      {"a burst between sparse edges",
       false,
       [] {
         std::vector<uint64_t> t = {50};
         for (uint64_t s = 400; s < 420; ++s)
           t.push_back(s);
         t.push_back(900);
         return t;
       }(),
       1000,
       0,
       1000,
       20,
       {{50, 51, 1}, {400, 450, 20}, {900, 901, 1}}},
      {"one column", false, Every(1, 10, 1), 10, 0, 10, 1, {{0, 10, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto capture = Capture(c.high, c.transitions, c.length);
    const TraceView view = TraceColumns::Summarise(*capture, 0, c.start, c.end, c.columns);
    CheckSummary(*capture, c.start, c.end, c.columns, view);
    ASSERT_EQ(view.steps.size(), c.steps.size());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(view.steps[i].start, c.steps[i].start) << i;
      EXPECT_EQ(view.steps[i].end, c.steps[i].end) << i;
      EXPECT_EQ(view.steps[i].transitions, c.steps[i].transitions) << i;
    }
  }
}

// Columns of uneven width (samples not a multiple of the columns) and views that start and end
// anywhere: the invariants hold for every view of a capture with gaps, bursts and lone edges.
TEST(TraceColumns, AnyViewOfAMixedCapture) {
  std::vector<uint64_t> transitions;
  for (uint64_t s = 3; s < 100000; s += (s % 7919 < 3000 ? 1 : 37 + s % 101))
    transitions.push_back(s);
  const auto capture = Capture(false, transitions, 100000);
  const std::pair<uint64_t, uint64_t> views[] = {{0, 100000},  {1, 99999}, {5000, 5003},
                                                 {7000, 9100}, {3, 4},     {12345, 67891}};
  for (const auto& [start, end] : views) {
    for (const uint32_t columns : {1u, 7u, 640u, 1201u, 8192u}) {
      SCOPED_TRACE(std::to_string(start) + ":" + std::to_string(end) + " in " +
                   std::to_string(columns));
      CheckSummary(*capture, start, end, columns,
                   TraceColumns::Summarise(*capture, 0, start, end, columns));
    }
  }
}

// The viewer's threads summarise the published part while the reader appends: every answer is
// whole and consistent (run under ThreadSanitizer in CI).
TEST(TraceColumns, WhileTheCaptureGrows) {
  host::CaptureData capture;
  capture.AddChannel(kLine, kBitLow, "line");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    uint64_t sample = 1;
    for (int batch = 0; batch < 2000; ++batch) {
      for (int i = 0; i < 50; ++i, sample += 1 + (batch % 3))
        capture.AppendTransition(0, sample);
      capture.Publish(sample);
    }
    capture.Finish(sample + 1);
    done = true;
  });
  uint64_t views = 0;
  while (!done || views == 0) {
    const uint64_t length = capture.PublishedLength();
    if (length < 2) continue;
    const TraceView view = TraceColumns::Summarise(capture, 0, 0, length, 300);
    CheckSummary(capture, 0, length, 300, view);
    ++views;
  }
  writer.join();
  EXPECT_GT(views, 0u);
}

}  // namespace
