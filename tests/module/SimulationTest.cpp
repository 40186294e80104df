#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "ModuleTestSupport.h"
#include "host/AnalyzerDriver.h"
#include "host/SimulationRecorder.h"

namespace edgetally_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class SimulationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Apply(SettingsOf(*analyzer_), Choices{kClock})); }

  // One request as the host makes it; the descriptor returned, after checking there is one.
  SimulationChannelDescriptor* Request(uint64_t target, uint32_t device_rate) {
    SimulationChannelDescriptor* channels = nullptr;
    EXPECT_EQ(analyzer_->GenerateSimulationData(target, device_rate, &channels), 1u);
    EXPECT_NE(channels, nullptr);
    return channels;
  }

  host::AnalyzerPtr analyzer_ = NewAnalyzer();
  host::AnalyzerDriver driver_{*analyzer_};
};

struct WaveCase {
  uint32_t rate;         // simulation rate, Hz
  uint32_t device_rate;  // Hz
  uint64_t target;       // device sample
  std::vector<uint64_t> transitions;
};

void PrintTo(const WaveCase& c, std::ostream* out) {
  *out << c.rate << " Hz, device " << c.device_rate << " Hz, target " << c.target;
}

class WaveTest : public SimulationTest, public ::testing::WithParamInterface<WaveCase> {};

// The wave starts low and changes level every tenth of a second, rounded down to a multiple of
// 10 samples (at least 1), until it covers the target.
TEST_P(WaveTest, SquareWaveUpToTheTarget) {
  const WaveCase& c = GetParam();
  driver_.SetSimulationSampleRate(c.rate);
  SimulationChannelDescriptor* wave = Request(c.target, c.device_rate);
  ASSERT_NE(wave, nullptr);
  const host::SimulationChannelState state = host::DescribeSimulationChannel(*wave);
  EXPECT_EQ(state.channel, kClock);
  EXPECT_EQ(state.sample_rate, c.rate);
  EXPECT_EQ(state.initial_level, kBitLow);
  EXPECT_EQ(state.current_sample, c.transitions.empty() ? 0 : c.transitions.back());
  EXPECT_THAT(host::TakeSimulationTransitions(*wave), ElementsAreArray(c.transitions));
}

INSTANTIATE_TEST_SUITE_P(
    Simulation, WaveTest,
    ::testing::Values(WaveCase{1000, 1000, 450, {100, 200, 300, 400, 500}},
                      WaveCase{1000, 1000, 500, {100, 200, 300, 400, 500}},
                      WaveCase{1000, 2000, 450, {100, 200, 300}},  // covers simulation sample 225
                      WaveCase{150, 150, 35, {10, 20, 30, 40}}, WaveCase{50, 50, 3, {1, 2, 3}},
                      WaveCase{1000, 1000, 0, {}}),
    [](const ::testing::TestParamInfo<WaveCase>& test_param) {
      const WaveCase& c = test_param.param;
      return std::to_string(c.rate) + "HzDevice" + std::to_string(c.device_rate) + "HzTarget" +
             std::to_string(c.target);
    });

TEST_F(SimulationTest, ConfiguredOnceAtTheFirstRequest) {
  driver_.SetSimulationSampleRate(1000);
  SimulationChannelDescriptor* wave = Request(250, 1000);
  EXPECT_THAT(host::TakeSimulationTransitions(*wave), ElementsAre(100, 200, 300));

  // A covered target adds nothing and gives the same descriptor.
  EXPECT_EQ(Request(300, 1000), wave);
  EXPECT_THAT(host::TakeSimulationTransitions(*wave), IsEmpty());

  // Later changes of the clock channel and of the rate are not passed on.
  ASSERT_TRUE(Apply(SettingsOf(*analyzer_), Choices{kReset}));
  driver_.SetSimulationSampleRate(100);
  EXPECT_EQ(Request(450, 1000), wave);
  const host::SimulationChannelState state = host::DescribeSimulationChannel(*wave);
  EXPECT_EQ(state.channel, kClock);
  EXPECT_EQ(state.sample_rate, 1000u);
  EXPECT_THAT(host::TakeSimulationTransitions(*wave), ElementsAre(400, 500));
}

// The simulated clock, recorded as a capture and analysed: a frame at every rising edge.
TEST_F(SimulationTest, AnalysingTheSimulatedClock) {
  driver_.SetSimulationSampleRate(1000);
  host::SimulationRecorder recorder(*analyzer_, 1000, kDevice);
  recorder.Extend(600);
  recorder.Finish(1000);
  EXPECT_THAT(recorder.Warnings(), IsEmpty());
  ASSERT_EQ(RunToEnd(driver_, recorder.GetCapture()), host::RunState::OutOfData);
  EXPECT_THAT(StepsOf(driver_), ElementsAre(Step{0, 100, 0}, Step{100, 300, 1}, Step{300, 500, 2},
                                            Step{500, 700, 3}, Step{700, 900, 4}));
}

}  // namespace
}  // namespace edgetally_test
