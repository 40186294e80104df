#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedAnalyzer.h"

namespace {

using host::RunState;
using host_test::Digital;
using host_test::Line;
using host_test::MakeCapture;
using host_test::ScriptedAnalyzer;

constexpr uint64_t kNoEdge = std::numeric_limits<uint64_t>::max();

// What the worker saw, shared with the test thread.
class Observations {
 public:
  void Add(uint64_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
  }
  std::vector<uint64_t> Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  // Waits (bounded) until at least n values are there.
  bool AwaitCount(size_t n) const {
    for (int i = 0; i < 10000; ++i) {
      if (Get().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<uint64_t> values_;
};

struct Step {
  enum Kind { kNextEdge, kPeek, kAbs, kWould } kind;
  uint64_t argument;
  // After the step: the cursor's sample and level, and for kPeek/kWould the answer.
  uint64_t sample;
  BitState level;
  uint64_t answer;
};

struct CursorCase {
  const char* name;
  std::vector<Step> steps;
  size_t completed;  // steps that finish before the run ends
  RunState end;
};

TEST(Cursor, MovesAndEndsAsDocumented) {
  // Low at 0; transitions at 3, 5 and 10; 20 samples.
  const auto capture = MakeCapture(20, {Line{kBitLow, {3, 5, 10}}});
  const std::vector<CursorCase> cases = {
      {"walk every edge, then past the last",
       {{Step::kNextEdge, 0, 3, kBitHigh, 0},
        {Step::kNextEdge, 0, 5, kBitLow, 0},
        {Step::kNextEdge, 0, 10, kBitHigh, 0},
        {Step::kNextEdge, 0, 0, kBitLow, 0}},
       3,
       RunState::OutOfData},
      {"peek does not move; no further edge is the largest sample",
       {{Step::kPeek, 0, 0, kBitLow, 3},
        {Step::kPeek, 0, 0, kBitLow, 3},
        {Step::kAbs, 11, 11, kBitHigh, 0},
        {Step::kPeek, 0, 11, kBitHigh, kNoEdge},
        {Step::kAbs, 19, 19, kBitHigh, 0},
        {Step::kAbs, 20, 0, kBitLow, 0}},
       5,
       RunState::OutOfData},
      {"absolute moves: onto itself stays, ahead takes the level there",
       {{Step::kAbs, 4, 4, kBitHigh, 0},
        {Step::kAbs, 4, 4, kBitHigh, 0},
        {Step::kAbs, 5, 5, kBitLow, 0},
        {Step::kPeek, 0, 5, kBitLow, 10},
        {Step::kNextEdge, 0, 10, kBitHigh, 0}},
       5,
       RunState::Returned},
      {"absolute moves back take the level there, and the edges after it are edges again",
       {{Step::kNextEdge, 0, 3, kBitHigh, 0},
        {Step::kAbs, 12, 12, kBitHigh, 0},
        {Step::kAbs, 11, 11, kBitHigh, 0},  // over no transition
        {Step::kAbs, 7, 7, kBitLow, 0},     // back over 10
        {Step::kPeek, 0, 7, kBitLow, 10},
        {Step::kAbs, 4, 4, kBitHigh, 0},  // back over 5 and 10 at once
        {Step::kNextEdge, 0, 5, kBitLow, 0},
        {Step::kAbs, 5, 5, kBitLow, 0},   // onto a transition's own sample
        {Step::kAbs, 3, 3, kBitHigh, 0},  // back onto a transition: its level stays
        {Step::kAbs, 0, 0, kBitLow, 0},   // back to the start, over the first transition
        {Step::kWould, 3, 0, kBitLow, 1},
        {Step::kNextEdge, 0, 3, kBitHigh, 0},
        {Step::kNextEdge, 0, 5, kBitLow, 0},
        {Step::kAbs, 2, 2, kBitLow, 0},
        {Step::kAbs, 20, 0, kBitLow, 0}},  // the end of the data still ends the run
       14,
       RunState::OutOfData},
      {"an absolute move passes transitions over: they are not edges any more",
       {{Step::kAbs, 9, 9, kBitLow, 0},
        {Step::kPeek, 0, 9, kBitLow, 10},
        {Step::kNextEdge, 0, 10, kBitHigh, 0}},
       3,
       RunState::Returned},
      {"would-advance looks ahead without moving",
       {{Step::kWould, 2, 0, kBitLow, 0},
        {Step::kWould, 3, 0, kBitLow, 1},
        {Step::kAbs, 3, 3, kBitHigh, 0},
        {Step::kWould, 4, 3, kBitHigh, 0},
        {Step::kWould, 100, 3, kBitHigh, 1}},
       5,
       RunState::Returned},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Observations seen;
    ScriptedAnalyzer analyzer([&](ScriptedAnalyzer& self) {
      AnalyzerChannelData* cursor = self.GetAnalyzerChannelData(Digital(0));
      EXPECT_EQ(cursor, self.GetAnalyzerChannelData(Digital(0))) << "one cursor per channel";
      EXPECT_EQ(cursor->GetSampleNumber(), 0u);
      EXPECT_EQ(cursor->GetBitState(), kBitLow);
      for (const Step& step : c.steps) {
        uint64_t answer = 0;
        switch (step.kind) {
          case Step::kNextEdge:
            cursor->AdvanceToNextEdge();
            break;
          case Step::kPeek:
            answer = cursor->GetSampleOfNextEdge();
            break;
          case Step::kAbs:
            cursor->AdvanceToAbsPosition(step.argument);
            break;
          case Step::kWould:
            answer = cursor->WouldAdvancingToAbsPositionCauseTransition(step.argument);
            break;
        }
        EXPECT_EQ(cursor->GetSampleNumber(), step.sample);
        EXPECT_EQ(cursor->GetBitState(), step.level);
        EXPECT_EQ(answer, step.answer);
        seen.Add(0);
      }
    });
    host::AnalyzerDriver driver(analyzer);
    driver.SetCapture(capture);
    driver.Start();
    EXPECT_EQ(driver.Wait(), c.end) << driver.EndReason();
    EXPECT_EQ(seen.Get().size(), c.completed);
  }
}

TEST(Cursor, LongWalkAgreesWithTheCaptureAcrossStorageSegments) {
  // Enough transitions to span several storage segments; random absolute jumps between edges,
  // forward and back (across segment boundaries too).
  std::mt19937_64 random(7);
  std::vector<uint64_t> transitions;
  uint64_t t = 0;
  for (int i = 0; i < 300000; ++i)
    transitions.push_back(t += 1 + random() % 5);
  const uint64_t length = t + 10;
  const auto capture = MakeCapture(length, {Line{kBitHigh, transitions}});
  uint64_t mismatches = 0;
  uint64_t steps = 0;
  ScriptedAnalyzer analyzer([&](ScriptedAnalyzer& self) {
    AnalyzerChannelData* cursor = self.GetAnalyzerChannelData(Digital(0));
    std::mt19937_64 jumps(11);
    for (;;) {
      ++steps;
      const uint64_t pick = jumps() % 8;
      const uint64_t here = cursor->GetSampleNumber();
      if (pick < 2) {
        cursor->AdvanceToAbsPosition(here + jumps() % 5000);
      } else if (pick == 2) {
        const uint64_t back = jumps() % 4000;
        cursor->AdvanceToAbsPosition(back < here ? here - back : 0);
      } else {
        const uint64_t next = cursor->GetSampleOfNextEdge();
        cursor->AdvanceToNextEdge();
        if (cursor->GetSampleNumber() != next) ++mismatches;
      }
      if (cursor->GetBitState() != capture->LevelAt(0, cursor->GetSampleNumber())) ++mismatches;
    }
  });
  host::AnalyzerDriver driver(analyzer);
  driver.SetCapture(capture);
  driver.Start();
  EXPECT_EQ(driver.Wait(), RunState::OutOfData);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(steps, 1000u);
}

TEST(Cursor, WaitsForLiveDataAndWakesWhenItArrives) {
  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(Digital(0), kBitLow, "clk");
  Observations seen;
  ScriptedAnalyzer analyzer([&](ScriptedAnalyzer& self) {
    AnalyzerChannelData* cursor = self.GetAnalyzerChannelData(Digital(0));
    cursor->AdvanceToNextEdge();
    seen.Add(cursor->GetSampleNumber());
    seen.Add(cursor->GetSampleOfNextEdge());  // waits: more may come, until the end
    cursor->AdvanceToAbsPosition(40);         // waits for sample 40 to be final
    seen.Add(cursor->GetBitState());
    cursor->AdvanceToNextEdge();  // the capture ends first
  });
  host::AnalyzerDriver driver(analyzer);
  driver.SetCapture(capture);
  driver.Start();
  EXPECT_FALSE(driver.WaitFor(20)) << "nothing published yet";
  capture->Publish(4);  // no transition below 4: the cursor must keep waiting
  EXPECT_FALSE(driver.WaitFor(20));
  EXPECT_TRUE(seen.Get().empty());
  capture->AppendTransition(0, 5);
  capture->Publish(6);
  ASSERT_TRUE(seen.AwaitCount(1));
  EXPECT_EQ(seen.Get()[0], 5u);
  capture->AppendTransition(0, 30);
  capture->Publish(31);
  ASSERT_TRUE(seen.AwaitCount(2));
  EXPECT_EQ(seen.Get()[1], 30u);
  capture->AppendTransition(0, 35);
  capture->Publish(40);  // sample 40 is not final yet
  EXPECT_FALSE(driver.WaitFor(20));
  EXPECT_EQ(seen.Get().size(), 2u);
  capture->Finish(50);
  EXPECT_EQ(driver.Wait(), RunState::OutOfData);
  EXPECT_EQ(seen.Get(), (std::vector<uint64_t>{5, 30, kBitHigh}));
}

TEST(Cursor, KillThreadWakesAWaitingCursor) {
  for (int call : {0, 1, 2}) {  // which cursor call is waiting
    SCOPED_TRACE(call);
    auto capture = std::make_shared<host::CaptureData>();
    capture->AddChannel(Digital(0), kBitLow, "clk");
    Observations seen;
    bool returned = false;
    ScriptedAnalyzer analyzer([&](ScriptedAnalyzer& self) {
      AnalyzerChannelData* cursor = self.GetAnalyzerChannelData(Digital(0));
      seen.Add(1);
      if (call == 0) cursor->AdvanceToNextEdge();
      if (call == 1) cursor->GetSampleOfNextEdge();
      if (call == 2) cursor->AdvanceToAbsPosition(1000);
      returned = true;
    });
    host::AnalyzerDriver driver(analyzer);
    driver.SetCapture(capture);
    driver.Start();
    ASSERT_TRUE(seen.AwaitCount(1));
    EXPECT_EQ(driver.Stop(), RunState::Stopped);
    EXPECT_FALSE(returned) << "the waiting call must end the run, not return";
    EXPECT_EQ(driver.EndReason(), "stopped by the host");
    analyzer.KillThread();  // again: harmless
  }
}

TEST(Cursor, StoppedRunEndsAtTheNextHostCall) {
  ScriptedAnalyzer analyzer([](ScriptedAnalyzer& self) {
    for (uint64_t i = 1;; ++i)
      self.ReportProgress(i);
  });
  host::AnalyzerDriver driver(analyzer);
  driver.SetCapture(MakeCapture(10, {Line{kBitLow, {}}}));
  driver.Start();
  for (int i = 0; i < 10000 && driver.Progress() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(driver.Stop(), RunState::Stopped);
  EXPECT_EQ(driver.EndReason(), "stopped by the host");
}

TEST(Run, EndsAreToldApart) {
  struct EndCase {
    const char* name;
    ScriptedAnalyzer::Script script;
    RunState end;
    const char* reason;
  };
  const std::vector<EndCase> cases = {
      {"worker returns", [](ScriptedAnalyzer&) {}, RunState::Returned,
       "the analyzer's worker returned"},
      {"worker throws", [](ScriptedAnalyzer&) { throw std::runtime_error("boom"); },
       RunState::Failed, "the analyzer's worker failed: boom"},
      {"channel not in the capture",
       [](ScriptedAnalyzer& self) { self.GetAnalyzerChannelData(Digital(3)); }, RunState::Failed,
       "the capture has no channel 1.3 for the analyzer to read"},
      {"unassigned channel",
       [](ScriptedAnalyzer& self) { self.GetAnalyzerChannelData(kUnassignedChannel); },
       RunState::Failed, "the analyzer asked for a channel that is not assigned"},
      {"out of data",
       [](ScriptedAnalyzer& self) { self.GetAnalyzerChannelData(Digital(0))->AdvanceToNextEdge(); },
       RunState::OutOfData, "channel D0: no further edge; the capture has 10 samples"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAnalyzer analyzer(c.script);
    host::AnalyzerDriver driver(analyzer);
    EXPECT_EQ(driver.State(), RunState::Idle);
    driver.SetCapture(MakeCapture(10, {Line{kBitLow, {}}}));
    driver.Start();
    EXPECT_EQ(driver.Wait(), c.end);
    EXPECT_EQ(driver.EndReason(), c.reason);
  }
}

TEST(Run, RerunsStartWithFreshCursorsAndProgress) {
  Observations seen;
  ScriptedAnalyzer analyzer([&](ScriptedAnalyzer& self) {
    AnalyzerChannelData* cursor = self.GetAnalyzerChannelData(Digital(0));
    seen.Add(cursor->GetSampleNumber());
    for (;;) {
      cursor->AdvanceToNextEdge();
      self.ReportProgress(cursor->GetSampleNumber());
    }
  });
  host::AnalyzerDriver driver(analyzer);
  driver.SetCapture(MakeCapture(10, {Line{kBitLow, {2, 4, 6}}}));
  for (int run = 0; run < 3; ++run) {
    driver.Start();
    EXPECT_EQ(driver.Wait(), RunState::OutOfData);
    EXPECT_EQ(driver.Progress(), 6u);
  }
  EXPECT_EQ(seen.Get(), (std::vector<uint64_t>{0, 0, 0}));
}

TEST(Run, RefusesToStartTwiceOrWithoutCapture) {
  ScriptedAnalyzer idle([](ScriptedAnalyzer&) {});
  host::AnalyzerDriver no_capture(idle);
  EXPECT_THROW(no_capture.Start(), std::logic_error);
  idle.KillThread();  // never ran: returns at once

  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(Digital(0), kBitLow, "clk");
  ScriptedAnalyzer waiting(
      [](ScriptedAnalyzer& self) { self.GetAnalyzerChannelData(Digital(0))->AdvanceToNextEdge(); });
  host::AnalyzerDriver driver(waiting);
  driver.SetCapture(capture);
  driver.Start();
  EXPECT_THROW(driver.Start(), std::logic_error);
  EXPECT_THROW(capture->AddChannel(Digital(1), kBitLow, "late"), std::logic_error)
      << "channels are fixed once a run has started";
  // The destructor stops the waiting worker.
}

TEST(Run, ProgressIsVisibleFromTheHostThreadWhileTheWorkerWaits) {
  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(Digital(0), kBitLow, "clk");
  ScriptedAnalyzer analyzer([](ScriptedAnalyzer& self) {
    self.ReportProgress(42);
    self.GetAnalyzerChannelData(Digital(0))->AdvanceToNextEdge();
  });
  host::AnalyzerDriver driver(analyzer);
  driver.SetCapture(capture);
  driver.Start();
  for (int i = 0; i < 10000 && driver.Progress() != 42; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(driver.Progress(), 42u);
  EXPECT_EQ(driver.State(), RunState::Running);
}

TEST(CaptureData, RefusesDataThatBreaksItsRules) {
  host::CaptureData capture;
  capture.AddChannel(Digital(0), kBitLow, "a");
  EXPECT_THROW(capture.AddChannel(Digital(0), kBitLow, "again"), std::invalid_argument);
  EXPECT_THROW(capture.AppendTransition(0, 0), std::invalid_argument) << "no transition at 0";
  EXPECT_THROW(capture.AppendTransition(1, 5), std::invalid_argument) << "no such channel";
  capture.AppendTransition(0, 5);
  EXPECT_THROW(capture.AppendTransition(0, 5), std::invalid_argument) << "strictly increasing";
  capture.Publish(10);
  EXPECT_THROW(capture.AppendTransition(0, 9), std::invalid_argument) << "below what is final";
  EXPECT_THROW(capture.Finish(8), std::invalid_argument) << "shorter than the published data";
  capture.AppendTransition(0, 12);
  EXPECT_THROW(capture.Finish(12), std::invalid_argument) << "a transition must lie inside";
  capture.Finish(13);
  EXPECT_TRUE(capture.IsFinished());
  EXPECT_EQ(capture.PublishedLength(), 13u);
  EXPECT_EQ(capture.TransitionCount(0), 2u);
  EXPECT_EQ(capture.LevelAt(0, 4), kBitLow);
  EXPECT_EQ(capture.LevelAt(0, 5), kBitHigh);
  EXPECT_EQ(capture.LevelAt(0, 12), kBitLow);
  EXPECT_EQ(capture.TransitionsUpTo(0, 11), 1u);
  EXPECT_EQ(capture.FindChannel(Digital(0)), 0);
  EXPECT_EQ(capture.FindChannel(Digital(1)), -1);
}

TEST(CaptureData, ABatchIsCheckedWholeBeforeAnythingIsStored) {
  host::CaptureData capture;
  capture.AddChannel(Digital(0), kBitLow, "a");
  const uint64_t good[] = {2, 5, 9};
  capture.AppendTransitions(0, good, 3);
  const uint64_t bad[] = {10, 12, 12};
  EXPECT_THROW(capture.AppendTransitions(0, bad, 3), std::invalid_argument);
  const uint64_t behind[] = {9};
  EXPECT_THROW(capture.AppendTransitions(0, behind, 1), std::invalid_argument);
  capture.AppendTransition(0, 10);
  capture.Finish(11);
  EXPECT_EQ(capture.TransitionCount(0), 4u);
  EXPECT_EQ(capture.TransitionAt(0, 3), 10u);
}

TEST(CaptureData, MayBeEmpty) {
  host::CaptureData capture;
  capture.AddChannel(Digital(0), kBitHigh, "a");
  capture.Finish(0);
  EXPECT_TRUE(capture.IsFinished());
  EXPECT_EQ(capture.PublishedLength(), 0u);
  EXPECT_EQ(capture.TransitionCount(0), 0u);
}

}  // namespace
