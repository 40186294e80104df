#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "StressSupport.h"

namespace edgetally_stress {
namespace {

// Analyzers handed back to the module's DestroyAnalyzer while their workers run, at random
// moments: before the worker took its cursors, while it works, while a cursor waits for data,
// and after the run ended on its own. The destructor must stop the worker before anything is
// freed; the sanitizers see to the rest.
TEST(DestroyWhileRunning, AnalyzersDestroyedAtRandomMomentsOfTheirRuns) {
  const Wave wave = MakeWave(uint64_t{1} << 17, 6, 400, 0xdead);
  const std::vector<Choices>& choices = AllChoices();
  Random random(4242);
  std::unique_ptr<LiveCapture> live;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (live == nullptr || live->Finished()) {
      live.reset();
      live = std::make_unique<LiveCapture>(wave, random.Next(), 50, 2048);
    }
    host::AnalyzerPtr analyzer = host::MakeAnalyzer(Module());
    ASSERT_NE(analyzer, nullptr);
    Configure(*analyzer, choices[random.Index(choices.size())]);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    host::AnalyzerDriver driver(*analyzer);
    driver.SetSampleRate(1000000);
    driver.SetCapture(live->Capture());
    driver.Start();
    const auto moment = static_cast<Moment>(random.Below(kMomentCount));
    LetTimePass(moment, random, *live, driver);
    analyzer.reset();  // DestroyAnalyzer, the worker still running (or just ended)
    if (moment == Moment::kWhileWaiting) live->Resume();
  }
}

// Several analyzers read one growing capture at once. Destroying some of them, in random order
// while all run, wakes every cursor waiting on the capture; the others must go on undisturbed
// and commit exactly what a complete run commits.
TEST(DestroyWhileRunning, NeighboursOnOneCaptureGoOnUndisturbed) {
  const Wave wave = MakeWave(uint64_t{1} << 17, 6, 400, 0xbeef);
  const std::vector<Choices>& choices = AllChoices();
  std::vector<std::vector<Step>> references;
  for (const Choices& choice : choices)
    references.push_back(ReferenceSteps(wave, choice));
  ASSERT_FALSE(::testing::Test::HasFailure());

  Random random(99);
  constexpr size_t kAnalyzers = 6;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LiveCapture live(wave, random.Next(), 50, 1024);
    struct Running {
      host::AnalyzerPtr analyzer;
      size_t which;
      bool keep;
    };
    std::vector<Running> running;
    for (size_t i = 0; i < kAnalyzers; ++i) {
      Running entry{host::MakeAnalyzer(Module()), random.Index(choices.size()), i % 2 == 0};
      ASSERT_NE(entry.analyzer, nullptr);
      Configure(*entry.analyzer, choices[entry.which]);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      host::AnalyzerDriver driver(*entry.analyzer);
      driver.SetSampleRate(1000000);
      driver.SetCapture(live.Capture());
      driver.Start();
      running.push_back(std::move(entry));
    }
    // Destroy the ones not kept, in random order, at random moments.
    for (size_t left = kAnalyzers; left > 0; --left) {
      std::swap(running[left - 1], running[random.Index(left)]);
      Running& entry = running[left - 1];
      if (entry.keep) continue;
      const auto moment = static_cast<Moment>(random.Below(kMomentCount));
      LetTimePass(moment, random, live, host::AnalyzerDriver(*entry.analyzer));
      entry.analyzer.reset();
      if (moment == Moment::kWhileWaiting) live.Resume();
    }
    live.WaitUntilFinished();
    for (Running& entry : running) {
      if (!entry.keep) continue;
      host::AnalyzerDriver driver(*entry.analyzer);
      EXPECT_EQ(driver.Wait(), host::RunState::OutOfData) << driver.EndReason();
      EXPECT_TRUE(StepsOf(*driver.GetResults()) == references[entry.which])
          << choices[entry.which].name;
    }
  }
}

}  // namespace
}  // namespace edgetally_stress
