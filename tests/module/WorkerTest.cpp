#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModuleTestSupport.h"
#include "host/AnalyzerDriver.h"
#include "host/ResultsAccess.h"

namespace edgetally_test {
namespace {

using ::testing::ElementsAreArray;

struct WorkerCase {
  const char* name;
  Choices choices;
  std::vector<std::string> levels;  // clock, then reset; one character per sample
  std::vector<Step> expected;
};

void PrintTo(const WorkerCase& c, std::ostream* out) {
  *out << c.name;
}

// 100 samples: a clock low at 0 and toggling every 5 samples (rising at 5, 15, ... 95), and a
// reset high from 0 to 32.
std::vector<std::string> HeldResetLevels() {
  std::string clock;
  for (int i = 0; i < 100; ++i)
    clock += (i / 5) % 2 ? '1' : '0';
  return {clock, std::string(32, '1') + std::string(68, '0')};
}

class WorkerTest : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(WorkerTest, FramesOfOneRun) {
  const WorkerCase& c = GetParam();
  host::AnalyzerPtr analyzer = NewAnalyzer();
  ASSERT_TRUE(Apply(SettingsOf(*analyzer), c.choices));
  host::AnalyzerDriver driver(*analyzer);
  EXPECT_EQ(RunToEnd(driver, CaptureFromLevels(c.levels)), host::RunState::OutOfData)
      << driver.EndReason();
  EXPECT_THAT(StepsOf(driver), ElementsAreArray(c.expected));
  // Progress is the end of the last frame.
  EXPECT_EQ(driver.Progress(), c.expected.empty() ? 0 : c.expected.back().end);
}

// Choices: clock, reset, count edge (0 rising, 1 falling), reset polarity (0 low, 1 high),
// prescaler. Each frame carries the count before its own step.
INSTANTIATE_TEST_SUITE_P(
    Counting, WorkerTest,
    ::testing::Values(
        WorkerCase{"RisingEdgesWithoutReset",
                   {kClock, kUnassignedChannel, 0, 0, 1},
                   {"0101010"},
                   {{0, 1, 0}, {1, 3, 1}, {3, 5, 2}}},
        WorkerCase{"PrescalerHasNoEffectWithoutReset",
                   {kClock, kUnassignedChannel, 0, 0, 4},
                   {"0101010"},
                   {{0, 1, 0}, {1, 3, 1}, {3, 5, 2}}},
        WorkerCase{"FallingEdgesWithoutReset",
                   {kClock, kUnassignedChannel, 1, 0, 1},
                   {"0110011001"},
                   {{0, 3, 0}, {3, 7, 1}}},
        WorkerCase{"NoClockEdgeNoFrame", {kClock, kUnassignedChannel, 0, 0, 1}, {"1111"}, {}},
        // The reset line stays inactive: a frame at every counted edge, the count stepping after
        // every third.
        WorkerCase{
            "PrescalerThreeWithInactiveReset",
            {kClock, kReset, 0, 1, 3},
            {"010101010101010", "000000000000000"},
            {{0, 1, 0}, {1, 3, 0}, {3, 5, 0}, {5, 7, 1}, {7, 9, 1}, {9, 11, 1}, {11, 13, 2}}},
        WorkerCase{"FallingEdgesWithInactiveReset",
                   {kClock, kReset, 1, 0, 1},
                   {"0101010", "1111111"},
                   {{0, 2, 0}, {2, 4, 1}, {4, 6, 2}}},
        // The reset line going active at 7 ends a frame there; the next step clears the count.
        // The clock's falling edge at 8 lies inside the active period, so the line's return at
        // 10 ends that step too, and as at any tie the clock's rising edge there is passed over.
        WorkerCase{"ResetEdgeEndsAFrameAndTheNextStepClears",
                   {kClock, kReset, 0, 0, 1},
                   {"0011001100110011", "1111111000111111"},
                   {{0, 2, 0}, {2, 6, 1}, {6, 7, 2}, {7, 10, 0}, {10, 14, 0}}},
        // Reset and clock change together on sample 3, where the reset goes active, and on 5,
        // where it returns: each time the reset edge ends the frame and the clock's rising edge
        // there is passed over, never counted. So the step from 5 still shows 0, and the count
        // steps only with the edge at 7.
        WorkerCase{"TieOnOneSampleGoesToTheReset",
                   {kClock, kReset, 0, 1, 1},
                   {"0101010101", "0001100000"},
                   {{0, 1, 0}, {1, 3, 1}, {3, 5, 0}, {5, 7, 0}, {7, 9, 1}}},
        // Active at the start of the run, over the rising edge at 1: the steps from 0 and from
        // 1 both clear (so the edge at 1 is not counted on), the second passing over the line's
        // return at 2.
        WorkerCase{"ResetActiveAtTheStart",
                   {kClock, kReset, 0, 1, 2},
                   {"0101010101", "1100000000"},
                   {{0, 1, 0}, {1, 3, 0}, {3, 5, 0}, {5, 7, 1}, {7, 9, 1}}},
        // A low reset pulse clears the prescale count as well: after it the count steps only
        // after two further counted edges.
        WorkerCase{"ResetClearsThePrescaleCount",
                   {kClock, kReset, 0, 0, 2},
                   {"010101010101010", "111111011111111"},
                   {{0, 1, 0},
                    {1, 3, 0},
                    {3, 5, 1},
                    {5, 6, 1},
                    {6, 7, 0},
                    {7, 9, 0},
                    {9, 11, 1},
                    {11, 13, 1}}},
        // Values outside the dialog's entries: an edge of 2 counts nothing, so frames end only
        // at reset edges (the return at 5 too, as a clock edge lies inside the active period); a
        // polarity of 2 never matches a level, so the count is never cleared and both edges of
        // the reset line end frames.
        WorkerCase{"CountEdgeTwoEndsFramesOnlyAtResetEdges",
                   {kClock, kReset, 2, 1, 1},
                   {"0101010", "0001100"},
                   {{0, 3, 0}, {3, 5, 0}}},
        // A reset held high from 0 to 32 over the rising edges at 5, 15 and 25 (the clock low at
        // 0 and toggling every 5 samples): every step inside it starts from 0, and its release
        // at 32 ends a frame; counting starts with the edge at 35.
        WorkerCase{"HeldResetHoldsTheCountAtZero",
                   {kClock, kReset, 0, 1, 1},
                   HeldResetLevels(),
                   {{0, 5, 0},
                    {5, 15, 0},
                    {15, 25, 0},
                    {25, 32, 0},
                    {32, 35, 0},
                    {35, 45, 1},
                    {45, 55, 2},
                    {55, 65, 3},
                    {65, 75, 4},
                    {75, 85, 5},
                    {85, 95, 6}}},
        WorkerCase{"HeldResetHoldsTheCountAtZeroWithPrescalerTwo",
                   {kClock, kReset, 0, 1, 2},
                   HeldResetLevels(),
                   {{0, 5, 0},
                    {5, 15, 0},
                    {15, 25, 0},
                    {25, 32, 0},
                    {32, 35, 0},
                    {35, 45, 0},
                    {45, 55, 1},
                    {55, 65, 1},
                    {65, 75, 2},
                    {75, 85, 2},
                    {85, 95, 3}}},
        WorkerCase{"ResetPolarityTwoNeverClears",
                   {kClock, kReset, 0, 2, 1},
                   {"0101010", "0001100"},
                   {{0, 1, 0}, {1, 3, 1}, {3, 5, 1}}}),
    CaseName());

TEST(Worker, BubblesAppearOnTheClockChannel) {
  host::AnalyzerPtr analyzer = NewAnalyzer();
  ASSERT_TRUE(Apply(SettingsOf(*analyzer), Choices{kReset, kClock, 0, 0, 1}));
  host::AnalyzerDriver driver(*analyzer);
  RunToEnd(driver, CaptureFromLevels({"0101", "0110"}));
  ASSERT_NE(driver.GetResults(), nullptr);
  EXPECT_THAT(host::GetBubbleChannels(*driver.GetResults()), ::testing::ElementsAre(kReset));
}

// A long run: every frame is committed as it is made, one per counted edge, and the count goes
// well past what 8 data bits hold.
TEST(Worker, ManyFramesCarryTheFullCount) {
  host::AnalyzerPtr analyzer = NewAnalyzer();
  ASSERT_TRUE(Apply(SettingsOf(*analyzer), Choices{}));
  host::AnalyzerDriver driver(*analyzer);
  constexpr uint64_t kEdges = 100'000;  // rising at odd samples
  ASSERT_EQ(RunToEnd(driver, ToggleEverySample(kEdges)), host::RunState::OutOfData);
  const AnalyzerResults& results = *driver.GetResults();
  ASSERT_EQ(results.GetNumFrames(), kEdges / 2);
  for (uint64_t i : {uint64_t{1}, uint64_t{255}, uint64_t{256}, kEdges / 2 - 1}) {
    const Frame frame = results.GetFrame(i);
    EXPECT_EQ(frame.start_sample, 2 * i - 1);
    EXPECT_EQ(frame.end_sample, 2 * i + 1);
    EXPECT_EQ(frame.value, i);
  }
}

}  // namespace
}  // namespace edgetally_test
