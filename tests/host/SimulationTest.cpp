/*
 * Checks the path from simulated lines to a capture. The first test drives a descriptor by hand
 * and looks at the transitions it recorded. The others let a recorder pull chunks from a
 * square-wave analyzer, and compare the published length and transitions with the wave's known
 * edges. The wave overshoots the requested target, which is what exercises the cut at the exact
 * length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedAnalyzer.h"
#include "host/SimulationRecorder.h"

namespace {

using host_test::Digital;

TEST(SimulationChannelDescriptor, RecordsLevelsAndTransitions) {
  SimulationChannelDescriptor descriptor;
  descriptor.SetChannel(Digital(2));
  descriptor.SetSampleRate(1000);
  descriptor.SetInitialBitState(kBitHigh);
  descriptor.Transition();  // at sample 0: the line starts low instead
  descriptor.Advance(10);
  descriptor.Transition();
  descriptor.Advance(5);
  // Now at sample 15. This pair leaves the line high and must leave no trace of 15, so the final
  // list is 10 and 16.
  descriptor.Transition();
  descriptor.Transition();                  // cancels the one before
  descriptor.TransitionIfNeeded(kBitHigh);  // already high
  descriptor.Advance(1);
  descriptor.TransitionIfNeeded(kBitLow);

  const host::SimulationChannelState state = host::DescribeSimulationChannel(descriptor);
  EXPECT_EQ(state.channel, Digital(2));
  EXPECT_EQ(state.sample_rate, 1000u);
  EXPECT_EQ(state.initial_level, kBitLow);
  EXPECT_EQ(state.current_sample, 16u);
  EXPECT_EQ(descriptor.GetCurrentBitState(), kBitLow);
  EXPECT_EQ(host::TakeSimulationTransitions(descriptor), (std::vector<uint64_t>{10, 16}));
  EXPECT_TRUE(host::TakeSimulationTransitions(descriptor).empty()) << "handed over, not copied";
}

// Simulates a square wave on D1 with the given half period, and a line on a channel the
// simulated device does not have.
class WaveAnalyzer : public host_test::ScriptedAnalyzer {
 public:
  // The worker script is empty because these tests ask for simulation data and do not run the
  // worker.
  explicit WaveAnalyzer(uint32_t half_period)
      : ScriptedAnalyzer([](ScriptedAnalyzer&) {}), half_period_(half_period) {
    lines_[0].SetChannel(Digital(1));
    lines_[0].SetInitialBitState(kBitLow);
    lines_[1].SetChannel(Channel(9, 0));
  }
  uint32_t GenerateSimulationData(uint64_t target, uint32_t,
                                  SimulationChannelDescriptor** out) override {
    ++calls;
    // Stops at the first edge at or past the target: with half period 10 and target 25 it writes
    // 10, 20 and 30. The position carries over, so the next call continues from 30. The half
    // period must not be 0, or the loop would not advance.
    while (lines_[0].GetCurrentSampleNumber() < target) {
      lines_[0].Advance(half_period_);
      lines_[0].Transition();
    }
    *out = lines_;
    // Must match the size of lines_. The array stays a member, so the pointer handed out remains
    // valid after the return.
    return 2;
  }
  int calls = 0;

 private:
  uint32_t half_period_;
  SimulationChannelDescriptor lines_[2];
};

TEST(SimulationRecorder, TurnsChunksIntoACaptureOfExactLength) {
  WaveAnalyzer analyzer(10);
  host::SimulationRecorder recorder(analyzer, 1000);
  recorder.Extend(25);
  auto capture = recorder.GetCapture();
  // The capture has eight channels although the analyzer simulates just one of them.
  ASSERT_EQ(capture->ChannelCount(), 8u);
  EXPECT_EQ(capture->GetName(1), "D1");
  EXPECT_EQ(capture->PublishedLength(), 25u);
  EXPECT_EQ(capture->TransitionCount(1), 2u);  // 10 and 20; 30 is not final yet
  recorder.Extend(60);
  recorder.Finish(55);
  EXPECT_TRUE(capture->IsFinished());
  EXPECT_EQ(capture->PublishedLength(), 60u) << "already published samples stay";
  std::vector<uint64_t> transitions;
  for (uint64_t i = 0; i < capture->TransitionCount(1); ++i)
    transitions.push_back(capture->TransitionAt(1, i));
  // The wave also has an edge at 60, but a length of 60 covers samples 0 to 59, so 50 is the last
  // one kept.
  EXPECT_EQ(transitions, (std::vector<uint64_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(capture->TransitionCount(0), 0u) << "channels not simulated stay low";
  EXPECT_EQ(capture->GetInitialLevel(0), kBitLow);
  EXPECT_EQ(recorder.Warnings(),
            (std::vector<std::string>{
                "the analyzer simulates channel 9.0, which the simulated device does not have"}));
}

TEST(SimulationRecorder, FinishDropsWhatLiesPastTheLength) {
  WaveAnalyzer analyzer(10);
  host::SimulationRecorder recorder(analyzer, 1000);
  // No Extend comes first: Finish must fetch the missing data itself.
  recorder.Finish(35);
  auto capture = recorder.GetCapture();
  EXPECT_EQ(capture->PublishedLength(), 35u);
  EXPECT_EQ(capture->TransitionCount(1), 3u);  // 10, 20, 30; the wave also wrote 40
}

}  // namespace
