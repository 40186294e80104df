/*
 * Checks the ticks of the time axis: their places in pixels, their round steps and their labels.
 * Ticks takes a window of samples, the trigger sample, the sample rate, the plot's width in pixels
 * and the font size. With a rate the labels are times counted from the trigger; with a rate of 0
 * they are sample numbers. Label is also tested alone, as it builds its text from integers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "SvgText.h"
#include "SvgTimeAxis.h"

namespace {

constexpr double kFont = 11;

std::vector<std::string> Labels(const std::vector<SvgTick>& ticks) {
  std::vector<std::string> labels;
  for (const SvgTick& tick : ticks)
    labels.push_back(tick.label);
  return labels;
}

TEST(SvgTimeAxisTest, LabelsAreExactDecimalsInOneUnit) {
  // The value is m * digit * 10^exponent, written in units of 10^unit seconds: 3 * 5 * 10^-4 s is
  // 1.5 ms. With in_samples no unit follows: -4 * 5 * 10^1 is "-200".
  const struct {
    int64_t m;
    int digit;
    int exponent;
    int unit;
    bool in_samples;
    const char* label;
  } cases[] = {
      {3, 5, -4, -3, false, "1.5 ms"},
      {0, 1, -3, -3, false, "0 ms"},
      {-2, 2, -7, -6, false, "-0.4 \xC2\xB5s"},
      {4, 5, -9, -9, false, "20 ns"},
      {7, 1, -12, -12, false, "7 ps"},
      {1, 5, 2, 0, false, "500 s"},
      {10000001, 1, -6, 0, false, "10.000001 s"},
      {-3, 1, -1, 0, false, "-0.3 s"},
      {12, 1, 0, 0, true, "12"},
      {-4, 5, 1, 0, true, "-200"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SvgTimeAxis::Label(c.m, c.digit, c.exponent, c.unit, c.in_samples), c.label);
  }
}

TEST(SvgTimeAxisTest, TicksAtRoundTimesWherePixelsSayTheyAre) {
  // 10 ms over 1000 pixels: 80 pixels ask for 0.8 ms, the round step above it is 1 ms.
  const std::vector<SvgTick> ticks = SvgTimeAxis::Ticks({0, 10000}, 0, 1000000, 1000, kFont);
  // Eleven and not ten, because the tick at the window's end, x = 1000, counts too.
  ASSERT_EQ(ticks.size(), 11u);
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_NEAR(ticks[i].x, 100.0 * static_cast<double>(i), 1e-6);
    EXPECT_EQ(ticks[i].label, std::to_string(i) + " ms");
  }
}

TEST(SvgTimeAxisTest, TimesCountFromTheTrigger) {
  // One second at 1 kHz with the trigger in the middle; step 0.1 s.
  const std::vector<SvgTick> ticks = SvgTimeAxis::Ticks({0, 1000}, 500, 1000, 1000, kFont);
  // 80 pixels ask for 80 ms, so the step is 100 ms, from -500 ms to 500 ms.
  ASSERT_EQ(ticks.size(), 11u);
  EXPECT_EQ(ticks.front().label, "-500 ms");
  EXPECT_EQ(ticks[5].label, "0 ms");
  EXPECT_NEAR(ticks[5].x, 500, 1e-6);
  EXPECT_EQ(ticks.back().label, "500 ms");
}

TEST(SvgTimeAxisTest, StepsAreOneTwoOrFiveTimesAPowerOfTen) {
  // In the first case 80 pixels are exactly 0.2 ms, which is already round and is kept. Five
  // samples over 1000 pixels would ask for 0.4 of a sample, which is raised to 1.
  const struct {
    SampleRange window;
    uint32_t rate;
    std::vector<std::string> labels;
  } cases[] = {
      // 2.5 ms over 1000 px wants 0.2 ms.
      {{0, 2500},
       1000000,
       {"0 ms", "0.2 ms", "0.4 ms", "0.6 ms", "0.8 ms", "1 ms", "1.2 ms", "1.4 ms", "1.6 ms",
        "1.8 ms", "2 ms", "2.2 ms", "2.4 ms"}},
      // 40 us wants 3.2 us: 5 us.
      {{0, 400},
       10000000,
       {"0 \xC2\xB5s", "5 \xC2\xB5s", "10 \xC2\xB5s", "15 \xC2\xB5s", "20 \xC2\xB5s",
        "25 \xC2\xB5s", "30 \xC2\xB5s", "35 \xC2\xB5s", "40 \xC2\xB5s"}},
      // No sample rate: whole samples, at least one apart.
      {{0, 5}, 0, {"0", "1", "2", "3", "4", "5"}},
      {{100, 1100},
       0,
       {"100", "200", "300", "400", "500", "600", "700", "800", "900", "1000", "1100"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Labels(SvgTimeAxis::Ticks(c.window, 0, c.rate, 1000, kFont)), c.labels);
  }
}

TEST(SvgTimeAxisTest, LongLabelsFarFromTheTriggerDoNotTouch) {
  // 10 us, 10 s after the trigger at 1 GHz: labels like "10.000002 s" need a wider step.
  const uint64_t start = 10000000000ull;
  const std::vector<SvgTick> ticks =
      SvgTimeAxis::Ticks({start, start + 10000}, 0, 1000000000, 1000, kFont);
  ASSERT_GE(ticks.size(), 3u);
  // Catches labels with too few decimals, which would give neighbouring ticks the same text.
  std::set<std::string> distinct;
  for (size_t i = 0; i < ticks.size(); ++i) {
    distinct.insert(ticks[i].label);
    EXPECT_EQ(ticks[i].label.substr(0, 2), "10") << ticks[i].label;
    EXPECT_EQ(ticks[i].label.substr(ticks[i].label.size() - 2), " s") << ticks[i].label;
    if (i > 0) {
      EXPECT_GE(ticks[i].x - ticks[i - 1].x, SvgText::Width(ticks[i].label, kFont));
    }
  }
  EXPECT_EQ(distinct.size(), ticks.size());
}

TEST(SvgTimeAxisTest, EveryTickLiesInThePlot) {
  // The triggers lie before the window, inside it (777) and far behind its end, so the multiples
  // of the step counted from the trigger are negative in some cases. The small margin allows for
  // rounding.
  for (const uint64_t trigger : {0ull, 3ull, 777ull, 123456789ull}) {
    for (const SvgTick& tick : SvgTimeAxis::Ticks({17, 1234}, trigger, 3000, 800, kFont)) {
      EXPECT_GE(tick.x, -1e-6);
      EXPECT_LE(tick.x, 800 + 1e-6);
    }
  }
}

}  // namespace
