/*
 * Runs small scripted analyzers on a worker thread under host::AnalyzerDriver and compares what
 * their channel cursors report with known captures, then tests the capture's storage and rules
 * directly. The usual path is to build a capture, give it to the driver, start, and wait for the
 * end. A cursor call that needs samples not yet final blocks until Publish or Finish supplies
 * them; moving past the end, or a stop, ends the run from inside that call, so the script's
 * remaining lines do not run. Plain variables shared with a script are therefore read only once
 * Wait or Stop has returned, while values needed during a run go through the locked Observations
 * or the driver's progress.
 */
#include <gtest/gtest.h>

#include <algorithm>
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

// GetSampleOfNextEdge answers with this when a finished capture has no further edge. It also
// serves as a marker for a wrong level in the live-line test below.
constexpr uint64_t kNoEdge = std::numeric_limits<uint64_t>::max();

// What the worker saw, shared with the test thread.
class Observations {
 public:
  void Add(uint64_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
  }
  // Returns a copy made under the lock, so the test thread can examine it while the worker goes on
  // adding.
  std::vector<uint64_t> Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  // Waits (bounded) until at least n values are there.
  bool AwaitCount(size_t n) const {
    // Up to 10000 sleeps of a millisecond, so a worker that hangs fails the test after ten seconds
    // or somewhat more instead of blocking it for good.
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

// One cursor call with the state expected after it. If the call is the one that ends the run, its
// expected values are placeholders, since the checks after it are not reached.
struct Step {
  enum Kind { kNextEdge, kPeek, kAbs, kWould } kind;
  // The sample to move to or to ask about. It is unused, and written as 0, for kNextEdge and
  // kPeek.
  uint64_t argument;
  // After the step: the cursor's sample and level, and for kPeek/kWould the answer.
  uint64_t sample;
  BitState level;
  // Stays 0 for the two kinds that move; kWould gives 1 for yes and 0 for no.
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
  // With this capture the level is low on samples 0 to 2, high on 3 and 4, low on 5 to 9 and high
  // on 10 to 19. A transition's own sample already has the new level. Sample 20 is the first one
  // outside, so moving there ends the run.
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
    // The script runs on the worker thread and uses seen, c and the test's other locals by
    // reference. The driver is declared after them and so is destroyed first.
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
        // Only the number of entries matters. Adding after the call means a step that ends the run
        // is not counted: the first case has four steps but completes three.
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
  // Gaps of 1 to 5 average 3, so the line is about 900000 samples long.
  for (int i = 0; i < 300000; ++i)
    transitions.push_back(t += 1 + random() % 5);
  const uint64_t length = t + 10;
  const auto capture = MakeCapture(length, {Line{kBitHigh, transitions}});
  uint64_t mismatches = 0;
  uint64_t steps = 0;
  ScriptedAnalyzer analyzer([&](ScriptedAnalyzer& self) {
    AnalyzerChannelData* cursor = self.GetAnalyzerChannelData(Digital(0));
    std::mt19937_64 jumps(11);
    // The loop has no exit of its own and relies on drifting past the end. Two picks in eight jump
    // forward by about 2500 on average and one goes back by about 2000, a net gain of some 375
    // samples a step, or roughly 2400 steps in all.
    for (;;) {
      ++steps;
      const uint64_t pick = jumps() % 8;
      const uint64_t here = cursor->GetSampleNumber();
      if (pick < 2) {
        cursor->AdvanceToAbsPosition(here + jumps() % 5000);
      } else if (pick == 2) {
        const uint64_t back = jumps() % 4000;
        // The subtraction is unsigned, so a jump longer than the distance covered must be cut to
        // sample 0 instead of wrapping round to a huge one.
        cursor->AdvanceToAbsPosition(back < here ? here - back : 0);
      } else {
        // The look ahead and the move must name the same sample. Past the last edge the look gives
        // kNoEdge and the move ends the run before the two are compared.
        const uint64_t next = cursor->GetSampleOfNextEdge();
        cursor->AdvanceToNextEdge();
        if (cursor->GetSampleNumber() != next) ++mismatches;
      }
      // The capture's own lookup is the reference here. It finds the level for a sample directly,
      // whereas the cursor has to keep its level right across each move.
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
    // Transitions at 5, 30 and 35 take the line from low to high, low and high again, so sample 40
    // is high.
    seen.Add(cursor->GetBitState());
    cursor->AdvanceToNextEdge();  // the capture ends first
  });
  host::AnalyzerDriver driver(analyzer);
  driver.SetCapture(capture);
  driver.Start();
  EXPECT_FALSE(driver.WaitFor(20)) << "nothing published yet";
  // Publish(4) makes samples 0 to 3 final. The worker may wake, but it has no edge to return.
  capture->Publish(4);  // no transition below 4: the cursor must keep waiting
  EXPECT_FALSE(driver.WaitFor(20));
  EXPECT_TRUE(seen.Get().empty());
  capture->AppendTransition(0, 5);
  // Transition 5 counts only once the published length passes it, so 6 is the smallest length that
  // releases the first wait.
  capture->Publish(6);
  ASSERT_TRUE(seen.AwaitCount(1));
  EXPECT_EQ(seen.Get()[0], 5u);
  capture->AppendTransition(0, 30);
  capture->Publish(31);
  ASSERT_TRUE(seen.AwaitCount(2));
  EXPECT_EQ(seen.Get()[1], 30u);
  capture->AppendTransition(0, 35);
  // A length of 40 makes samples up to 39 final. A transition could still be appended at 40, so
  // the level there is not settled and the move has to go on waiting.
  capture->Publish(40);  // sample 40 is not final yet
  EXPECT_FALSE(driver.WaitFor(20));
  EXPECT_EQ(seen.Get().size(), 2u);
  // Finishing does two things at once: sample 40 becomes final, which lets the move return, and
  // the absence of any edge after 35 becomes certain, which ends the run in the last call.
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
      // Tells the test thread that the worker is about to make its call. Stop may still arrive
      // just before the wait begins, and the outcome must be the same.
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
  // The script touches no cursor and does not return by itself, so ReportProgress is the only
  // place where a stop can take hold.
  ScriptedAnalyzer analyzer([](ScriptedAnalyzer& self) {
    for (uint64_t i = 1;; ++i)
      self.ReportProgress(i);
  });
  host::AnalyzerDriver driver(analyzer);
  driver.SetCapture(MakeCapture(10, {Line{kBitLow, {}}}));
  driver.Start();
  // Waits for the first progress report, so that Stop meets a worker already inside its loop.
  for (int i = 0; i < 10000 && driver.Progress() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(driver.Stop(), RunState::Stopped);
  EXPECT_EQ(driver.EndReason(), "stopped by the host");
}

TEST(Run, EndsAreToldApart) {
  // A script with the state and the exact text the driver must report once it has ended.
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
    // The line has no transitions in its 10 samples, so the first AdvanceToNextEdge runs out of
    // data.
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
    // Recorded before any move. A cursor carried over from the previous run would show 6 here
    // instead of 0.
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
    // Each run reports 2, 4 and 6, and the next move ends it before another report. The last value
    // stays readable after the end.
    EXPECT_EQ(driver.Progress(), 6u);
  }
  EXPECT_EQ(seen.Get(), (std::vector<uint64_t>{0, 0, 0}));
}

TEST(Run, RefusesToStartTwiceOrWithoutCapture) {
  ScriptedAnalyzer idle([](ScriptedAnalyzer&) {});
  host::AnalyzerDriver no_capture(idle);
  EXPECT_THROW(no_capture.Start(), std::logic_error);
  idle.KillThread();  // never ran: returns at once

  // The capture is left unfinished and empty, which keeps the worker waiting in AdvanceToNextEdge.
  // The run is thus sure to be still going when the second Start is tried.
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
  // The report comes from another thread, so it is polled for, with a bound. Once 42 shows, the
  // worker has only the blocking call left, and the state must still be Running.
  for (int i = 0; i < 10000 && driver.Progress() != 42; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(driver.Progress(), 42u);
  EXPECT_EQ(driver.State(), RunState::Running);
}

TEST(CaptureData, RefusesDataThatBreaksItsRules) {
  // The calls build on one another: each refused call must leave the capture as it was, or the
  // counts and levels checked at the end would be off.
  host::CaptureData capture;
  capture.AddChannel(Digital(0), kBitLow, "a");
  EXPECT_THROW(capture.AddChannel(Digital(0), kBitLow, "again"), std::invalid_argument);
  EXPECT_THROW(capture.AppendTransition(0, 0), std::invalid_argument) << "no transition at 0";
  EXPECT_THROW(capture.AppendTransition(1, 5), std::invalid_argument) << "no such channel";
  capture.AppendTransition(0, 5);
  EXPECT_THROW(capture.AppendTransition(0, 5), std::invalid_argument) << "strictly increasing";
  // Samples 0 to 9 are now final and cannot change, which is why 9 is refused although it comes
  // after the last transition at 5.
  capture.Publish(10);
  EXPECT_THROW(capture.AppendTransition(0, 9), std::invalid_argument) << "below what is final";
  EXPECT_THROW(capture.Finish(8), std::invalid_argument) << "shorter than the published data";
  capture.AppendTransition(0, 12);
  // A length of 12 means samples 0 to 11, which would leave the transition at 12 outside. 13 is
  // the shortest length that holds it.
  EXPECT_THROW(capture.Finish(12), std::invalid_argument) << "a transition must lie inside";
  capture.Finish(13);
  EXPECT_TRUE(capture.IsFinished());
  EXPECT_EQ(capture.PublishedLength(), 13u);
  EXPECT_EQ(capture.TransitionCount(0), 2u);
  EXPECT_EQ(capture.LevelAt(0, 4), kBitLow);
  EXPECT_EQ(capture.LevelAt(0, 5), kBitHigh);
  EXPECT_EQ(capture.LevelAt(0, 12), kBitLow);
  // Of the transitions 5 and 12, only 5 lies at or before sample 11.
  EXPECT_EQ(capture.TransitionsUpTo(0, 11), 1u);
  EXPECT_EQ(capture.FindChannel(Digital(0)), 0);
  EXPECT_EQ(capture.FindChannel(Digital(1)), -1);
}

TEST(CaptureData, ABatchIsCheckedWholeBeforeAnythingIsStored) {
  host::CaptureData capture;
  capture.AddChannel(Digital(0), kBitLow, "a");
  const uint64_t good[] = {2, 5, 9};
  capture.AppendTransitions(0, good, 3);
  // The first two entries are acceptable and the third repeats the second, so the fault shows only
  // at the end of the batch.
  const uint64_t bad[] = {10, 12, 12};
  EXPECT_THROW(capture.AppendTransitions(0, bad, 3), std::invalid_argument);
  const uint64_t behind[] = {9};
  EXPECT_THROW(capture.AppendTransitions(0, behind, 1), std::invalid_argument);
  // Accepted only if the bad batch left nothing behind: had its 10 or 12 been stored, another 10
  // would not be strictly increasing. The line ends up as 2, 5, 9 and 10.
  capture.AppendTransition(0, 10);
  capture.Finish(11);
  EXPECT_EQ(capture.TransitionCount(0), 4u);
  EXPECT_EQ(capture.TransitionAt(0, 3), 10u);
}

TEST(CaptureData, MayBeEmpty) {
  host::CaptureData capture;
  capture.AddChannel(Digital(0), kBitHigh, "a");
  // Zero samples is a valid finished capture. The channel keeps its initial level but has no
  // sample to show it on.
  capture.Finish(0);
  EXPECT_TRUE(capture.IsFinished());
  EXPECT_EQ(capture.PublishedLength(), 0u);
  EXPECT_EQ(capture.TransitionCount(0), 0u);
}

// The transitions of a line that starts with one at `first` and goes on by `gaps`.
std::vector<uint64_t> FromGaps(uint64_t first, const std::vector<uint64_t>& gaps) {
  std::vector<uint64_t> transitions = {first};
  // Each gap is counted from the transition before it: first 1 with gaps 1, 127 and 1 gives 1, 2,
  // 129 and 130.
  for (uint64_t gap : gaps)
    transitions.push_back(transitions.back() + gap);
  return transitions;
}

// Holds every published lookup of line 0 against the plain list of its transitions.
void ExpectLookupsAgree(const host::CaptureData& capture, const std::vector<uint64_t>& expected,
                        BitState initial) {
  // A wrong count leaves this helper at once, so the lookups below do not ask for transitions that
  // are not there.
  ASSERT_EQ(capture.TransitionCount(0), expected.size());
  uint64_t mismatches = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const uint64_t t = expected[i];
    if (capture.TransitionAt(0, i) != t) ++mismatches;
    // Transitions are strictly increasing and start at 1 or later, so the one with index i has i +
    // 1 transitions up to its own sample and exactly i up to the sample before. The subtraction
    // cannot wrap.
    if (capture.TransitionsUpTo(0, t) != i + 1) ++mismatches;
    if (capture.TransitionsUpTo(0, t - 1) != i) ++mismatches;
    // Transitions alternate the level, so those with an even index lead to the opposite of the
    // initial level. On a line that starts high, index 0 gives low and index 1 gives high.
    const BitState level = ((i & 1) == 0) == (initial == kBitLow) ? kBitHigh : kBitLow;
    if (capture.LevelAt(0, t) != level || capture.LevelAt(0, t - 1) == level) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(CaptureData, GapsAtTheBoundariesOfTheirCodes) {
  // One block: its header holds the first transition (16 bytes with where its codes are), and
  // every gap after it costs its code: 7 bits a byte up to 8 bytes, then 9 for any 64-bit gap.
  struct GapCase {
    const char* name;
    uint64_t first;
    std::vector<uint64_t> gaps;
    // What the gaps alone take, without the header. The mixed case at the end adds up as 1 + 9 + 1
    // + 2 + 6 + 1 + 2 = 22.
    uint64_t code_bytes;
  };
  // 2^56 is the smallest gap that does not fit into eight bytes of 7 bits each.
  const uint64_t big = uint64_t{1} << 56;
  const std::vector<GapCase> cases = {
      {"the first transition alone, at sample 1", 1, {}, 0},
      {"the first transition alone, at the last sample", UINT64_MAX - 1, {}, 0},
      {"gaps of 1 and 127: a byte each", 1, {1, 127, 1}, 3},
      {"128 and 2^14 - 1: two bytes", 1, {128, (1u << 14) - 1}, 4},
      {"2^14 and 2^21 - 1: three", 1, {1u << 14, (1u << 21) - 1}, 6},
      {"2^32: five", 1, {uint64_t{1} << 32}, 5},
      {"2^49 - 1: seven; 2^49: eight", 1, {(uint64_t{1} << 49) - 1, uint64_t{1} << 49}, 15},
      {"2^56 - 1: eight; 2^56: nine", 1, {big - 1, big}, 17},
      {"2^63: nine", 5, {uint64_t{1} << 63}, 9},
      {"from sample 1 to the last sample: nine", 1, {UINT64_MAX - 2}, 9},
      {"short and long gaps in turn", 3, {1, big, 2, 300, uint64_t{1} << 40, 127, 128}, 22},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint64_t> transitions = FromGaps(c.first, c.gaps);
    host::CaptureData capture;
    capture.AddChannel(Digital(0), kBitHigh, "a");
    capture.AppendTransitions(0, transitions.data(), transitions.size());
    EXPECT_EQ(capture.StoredBytes(), 0u) << "nothing published yet";
    // One past the last transition is the shortest length allowed. The largest transition used is
    // UINT64_MAX - 1, so the sum still fits.
    capture.Finish(transitions.back() + 1);
    EXPECT_EQ(capture.StoredBytes(), 16 + c.code_bytes);
    ExpectLookupsAgree(capture, transitions, kBitHigh);
  }
}

TEST(CaptureData, StoresLinesCompactlyAndFindsEveryTransitionAgain) {
  // Lines of many blocks: the bytes a transition takes on average, headers and the unused ends
  // of storage chunks included, and every lookup against the plain list.
  std::mt19937_64 random(3);
  struct LineCase {
    const char* name;
    std::vector<uint64_t> transitions;
    double at_most;  // bytes a transition
  };
  // Adds up the gaps that the callable returns. The sum must stay within 64 bits, or the
  // transitions would stop increasing: 20000 gaps averaging 1.5 times 2^49 come to about 1.69e19,
  // close below the limit of about 1.84e19, so that case has little room for a larger count.
  const auto walk = [&](size_t count, auto gap) {
    std::vector<uint64_t> transitions;
    uint64_t t = 0;
    for (size_t i = 0; i < count; ++i)
      transitions.push_back(t += gap());
    return transitions;
  };
  std::vector<uint64_t> scattered;  // sorted random samples: gaps of about 2^64 / count
  for (int i = 0; i < 20000; ++i)
    scattered.push_back(1 + random() % (UINT64_MAX - 2));
  // Appending requires strictly increasing samples, hence the sort and the removal of duplicates.
  std::sort(scattered.begin(), scattered.end());
  scattered.erase(std::unique(scattered.begin(), scattered.end()), scattered.end());
  // A full block of 128 one-byte gaps takes 16 + 127 = 143 bytes, about 1.12 a transition, which
  // leaves some slack under 1.2. With eight-byte gaps it is 16 + 1016 = 1032, about 8.06. The
  // 129th transition opens a second block and costs another header of 16 bytes.
  const std::vector<LineCase> cases = {
      {"a change on every sample", walk(100000, [] { return 1; }), 1.2},
      {"a clock toggling every 24 samples", walk(100000, [] { return 24; }), 1.2},
      {"gaps below 128 at random", walk(100000, [&] { return 1 + random() % 127; }), 1.2},
      {"gaps of 2^49 to 2^50: eight bytes each",
       walk(20000, [&] { return (uint64_t{1} << 49) + random() % (uint64_t{1} << 49); }), 8.1},
      {"random samples over the whole 64-bit range", scattered, 8},
      {"exactly one block", walk(128, [] { return 3; }), 16.0 / 128 + 1},
      {"one block and one transition", walk(129, [] { return 3; }), 32.0 / 129 + 1},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::CaptureData capture;
    capture.AddChannel(Digital(0), kBitLow, "a");
    capture.AppendTransitions(0, c.transitions.data(), c.transitions.size());
    capture.Finish(c.transitions.back() + 1);
    EXPECT_LE(static_cast<double>(capture.StoredBytes()),
              c.at_most * static_cast<double>(c.transitions.size()));
    ExpectLookupsAgree(capture, c.transitions, kBitLow);
  }
}

TEST(Cursor, WalksForwardAndBackAcrossBlocksOfEveryCodeLength) {
  // Cursors held against a plain list of the transitions, over lines whose gaps take codes of
  // one byte, of several or of all lengths, in blocks of 128: random steps, looks ahead and
  // moves forward and back, short (within a block) and long (across many), and back to between
  // the last move back and the cursor, as a cursor on a reset held active moves.
  std::mt19937_64 random(5);
  const auto gaps = [&](size_t count, auto gap) {
    std::vector<uint64_t> transitions;
    uint64_t t = 0;
    for (size_t i = 0; i < count; ++i)
      transitions.push_back(t += gap());
    return transitions;
  };
  struct WalkCase {
    const char* name;
    std::vector<uint64_t> transitions;
  };
  const std::vector<WalkCase> cases = {
      {"one-byte gaps", gaps(20000, [&] { return 1 + random() % 100; })},
      {"one- and two-byte gaps", gaps(20000, [&] { return 1 + random() % 300; })},
      {"gaps of every length up to eight bytes",
       gaps(20000, [&] { return 1 + (random() >> (14 + random() % 50)); })},
      {"blocks of short gaps between huge ones",
       gaps(20000,
            [&] {
              return random() % 500 == 0 ? (uint64_t{1} << 50) + random() % 1000 : 1 + random() % 4;
            })},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint64_t>& t = c.transitions;
    const uint64_t length = t.back() + 10;
    const auto capture = MakeCapture(length, {Line{kBitLow, t}});
    // How many transitions lie at or before `sample`, and the level there.
    const auto up_to = [&](uint64_t sample) {
      // upper_bound finds the first transition after the sample, so one lying exactly on it is
      // counted. The line starts low, and an odd count therefore means high.
      return static_cast<uint64_t>(std::upper_bound(t.begin(), t.end(), sample) - t.begin());
    };
    const auto level_at = [&](uint64_t sample) { return up_to(sample) & 1 ? kBitHigh : kBitLow; };
    // Faults are gathered as text and capped at five, so an early mistake that upsets all later
    // steps does not flood the output.
    std::vector<std::string> faults;
    uint64_t steps = 0;
    ScriptedAnalyzer analyzer([&](ScriptedAnalyzer& self) {
      AnalyzerChannelData* cursor = self.GetAnalyzerChannelData(Digital(0));
      std::mt19937_64 moves(9);
      // Where the last backward move landed. Case 5 moves to between this place and the cursor.
      uint64_t last_back = 0;
      const auto fault = [&](const std::string& what) {
        if (faults.size() < 5)
          faults.push_back(what + " at step " + std::to_string(steps) + ", sample " +
                           std::to_string(cursor->GetSampleNumber()));
      };
      for (; steps < 200000; ++steps) {
        const uint64_t here = cursor->GetSampleNumber();
        const uint64_t n = up_to(here);  // the index of the next edge
        const uint64_t next = n < t.size() ? t[static_cast<size_t>(n)] : kNoEdge;
        // A place to move to: near the cursor, a few blocks away, or anywhere.
        const auto place = [&](bool back) {
          // Pick 0 takes any transition of the line, 1 one of the three from the next edge on, and
          // 2 or 3 one up to about 1000 transitions away, which is several blocks of 128. The test
          // n > 1000 keeps the unsigned subtraction from wrapping.
          const uint64_t pick = moves() % 4;
          const uint64_t index = pick == 0   ? moves() % t.size()
                                 : pick == 1 ? n + moves() % 3
                                 : back      ? (n > 1000 ? n - 1 - moves() % 1000 : 0)
                                             : n + moves() % 1000;
          // An index past the last transition becomes the last sample. No move made with this
          // place can leave the data, which matters because the run is expected to return by
          // itself.
          const uint64_t at = index < t.size() ? t[static_cast<size_t>(index)] : length - 1;
          // Half of the places are moved to the sample just before the transition, where the level
          // must still be the old one.
          return at - (moves() % 2 == 0 && at > 0 ? 1 : 0);
        };
        switch (moves() % 7) {
          case 0:
          case 1:
            if (cursor->GetSampleOfNextEdge() != next) fault("the edge looked at");
            // Another AdvanceToNextEdge would end the run here, so the walk starts over from
            // sample 0. last_back is left as it was and may now lie ahead of the cursor.
            if (next == kNoEdge) {
              cursor->AdvanceToAbsPosition(0);
              break;
            }
            cursor->AdvanceToNextEdge();
            if (cursor->GetSampleNumber() != next) fault("the edge moved onto");
            break;
          case 2:
            // A place can lie on either side of the cursor. Taking the larger of the two makes
            // this a forward move or none, and the smaller does the same for backward moves in the
            // next case.
            cursor->AdvanceToAbsPosition(std::max(here, place(false)));
            break;
          case 3:
            last_back = std::min(here, place(true));
            cursor->AdvanceToAbsPosition(last_back);
            break;
          case 5:
            // False after a restart from sample 0 while last_back is further on. Without the test,
            // the unsigned span would wrap.
            if (last_back <= here) {
              const uint64_t span = here - last_back;
              // Half of the moves land anywhere in the span, the others in its last eighth, close
              // to the cursor. For a span of 800 the second kind adds 700 to 800. Neither exceeds
              // the span, so this is not a forward move.
              last_back +=
                  moves() % 2 == 0 ? moves() % (span + 1) : span - moves() % (span / 8 + 1);
              cursor->AdvanceToAbsPosition(last_back);
            }
            break;
          case 4: {
            const uint64_t to = std::min(length - 1, here + moves() % 2000);
            // The answer is yes exactly if a transition lies after the cursor and at or before the
            // target. With no edge left, next is kNoEdge, larger than any target, and the answer
            // is no.
            if (cursor->WouldAdvancingToAbsPositionCauseTransition(to) != (next <= to && to > here))
              fault("the answer whether moving to " + std::to_string(to) + " passes an edge");
            break;
          }
          default:
            if (cursor->GetSampleOfNextEdge() != next) fault("the edge looked at");
            break;
        }
        if (cursor->GetBitState() != level_at(cursor->GetSampleNumber())) fault("the level");
      }
    });
    host::AnalyzerDriver driver(analyzer);
    driver.SetCapture(capture);
    driver.Start();
    EXPECT_EQ(driver.Wait(), RunState::Returned) << driver.EndReason();
    // Shows that the worker went through the whole loop and did not return early. The counter is
    // also what the fault messages refer to.
    EXPECT_EQ(steps, 200000u);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  }
}

TEST(Cursor, FollowsALiveLineThatGrowsATransitionAtATime) {
  // The writer publishes a transition at a time, so that the cursor keeps reaching the end of
  // what is known inside a block, by a step or a move, and goes on from there when more arrives;
  // gaps of one and of several bytes.
  std::vector<uint64_t> transitions;
  uint64_t t = 0;
  // Every seventh gap is 1003 or more and takes two bytes, the others are 1 to 5. The count of 700
  // is not divisible by 3: otherwise the worker would look ahead once more after the end, get
  // kNoEdge and add it to what it saw.
  for (int i = 0; i < 700; ++i)
    transitions.push_back(t += i % 7 == 3 ? 1000 + i : 1 + i % 5);
  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(Digital(0), kBitLow, "clk");
  Observations seen;
  ScriptedAnalyzer analyzer([&](ScriptedAnalyzer& self) {
    AnalyzerChannelData* cursor = self.GetAnalyzerChannelData(Digital(0));
    for (size_t i = 0;; ++i) {
      if (i % 3 == 0) seen.Add(cursor->GetSampleOfNextEdge());
      // Every fourth step reaches the edge by an absolute move to its sample. The result has to be
      // the same as AdvanceToNextEdge gives, level included.
      if (i % 4 == 1)
        cursor->AdvanceToAbsPosition(cursor->GetSampleOfNextEdge());  // onto it, over it
      else
        cursor->AdvanceToNextEdge();
      // The line starts low, so transition 0 and every second one after it lead to high. A wrong
      // level adds a value that is not in the expected list, and the comparison at the end fails.
      if (cursor->GetBitState() != (i % 2 == 0 ? kBitHigh : kBitLow)) seen.Add(kNoEdge);
      seen.Add(cursor->GetSampleNumber());
    }
  });
  host::AnalyzerDriver driver(analyzer);
  driver.SetCapture(capture);
  driver.Start();
  std::vector<uint64_t> expected;
  for (size_t i = 0; i < transitions.size(); ++i) {
    // Mirrors the order in which the worker adds: the sample it looked at, on every third step,
    // and then the sample it reached. The list begins 1, 1, 3, 6, 1009, 1009.
    if (i % 3 == 0) expected.push_back(transitions[i]);
    expected.push_back(transitions[i]);
    capture->AppendTransition(0, transitions[i]);
    capture->Publish(transitions[i] + 1);
    // Between these points the two threads run freely. Here the writer waits until the worker has
    // used up all that was published, so the worker really does reach the end of the known data
    // again and again.
    if (i % 50 == 0) {
      ASSERT_TRUE(seen.AwaitCount(expected.size()));
    }
  }
  capture->Finish(t + 1);
  EXPECT_EQ(driver.Wait(), RunState::OutOfData);
  EXPECT_EQ(seen.Get(), expected);
}

}  // namespace
