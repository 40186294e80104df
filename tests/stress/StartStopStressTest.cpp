#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "StressSupport.h"

namespace edgetally_stress {
namespace {

// A thousand runs, each started on a capture that a writer thread is growing and stopped at a
// random moment: before the worker took its cursors, while it works through published data,
// and while a cursor waits for data the writer holds back. Every stop must end the run as
// stopped (or out of data, once the capture was complete), and what the run committed must be
// exactly the start of what a complete run over the same data commits, with the progress at the
// end of its last (or, when the stop fell between commit and report, last but one) frame.
TEST(StartAndKill, AThousandRunsStoppedAtRandomMomentsOfAGrowingCapture) {
  const Wave wave = MakeWave(uint64_t{1} << 18, 6, 400, 0x5eed);
  const std::vector<Choices>& choices = AllChoices();
  std::vector<std::vector<Step>> references;
  for (const Choices& choice : choices)
    references.push_back(ReferenceSteps(wave, choice));
  ASSERT_FALSE(::testing::Test::HasFailure());

  Random random(20240601);
  std::unique_ptr<LiveCapture> live;
  host::AnalyzerPtr analyzer;
  int runs_with_frames = 0;
  int stops_while_waiting = 0;
  for (int run = 0; run < 1000; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (live == nullptr || live->Finished()) {
      live.reset();
      live = std::make_unique<LiveCapture>(wave, random.Next(), 100, 2048);
    }
    // Mostly one analyzer for many runs, so each run replaces the results of the one before.
    if (analyzer == nullptr || random.Below(25) == 0) analyzer = host::MakeAnalyzer(Module());
    ASSERT_NE(analyzer, nullptr);
    const size_t which = random.Index(choices.size());
    Configure(*analyzer, choices[which]);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    host::AnalyzerDriver driver(*analyzer);
    driver.SetSampleRate(1000000);
    driver.SetCapture(live->Capture());
    driver.Start();
    const auto moment = static_cast<Moment>(random.Below(kMomentCount));
    LetTimePass(moment, random, *live, driver);
    const host::RunState state = driver.Stop();
    const bool finished = live->Finished();
    if (moment == Moment::kWhileWaiting) {
      live->Resume();
      ++stops_while_waiting;
    }

    if (finished) {
      EXPECT_TRUE(state == host::RunState::Stopped || state == host::RunState::OutOfData)
          << host::RunStateName(state) << ": " << driver.EndReason();
    } else {
      EXPECT_EQ(state, host::RunState::Stopped)
          << host::RunStateName(state) << ": " << driver.EndReason();
    }
    AnalyzerResults* results = driver.GetResults();
    ASSERT_NE(results, nullptr);
    const std::vector<Step> steps = StepsOf(*results);
    ASSERT_TRUE(IsPrefixOf(steps, references[which])) << choices[which].name;
    const uint64_t progress = driver.Progress();
    if (steps.empty()) {
      EXPECT_EQ(progress, 0u);
    } else {
      ++runs_with_frames;
      const uint64_t before_last = steps.size() >= 2 ? steps[steps.size() - 2].end : 0;
      EXPECT_TRUE(progress == steps.back().end || progress == before_last)
          << "progress " << progress << " after " << steps.size() << " frames ending at "
          << steps.back().end;
    }
  }
  // The runs must have had something to stop: many got frames before their stop (all that were
  // stopped while waiting, but for those that began on a capture with no frame published yet).
  EXPECT_GT(runs_with_frames, 100);
  EXPECT_GT(stops_while_waiting, 100);
  ::testing::Test::RecordProperty("runs_with_frames", runs_with_frames);
}

}  // namespace
}  // namespace edgetally_stress
