#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ListResults.h"
#include "Measurement.h"
#include "SvgFixtures.h"

namespace {

using svg_test::kClock;
using svg_test::kReset;
using svg_test::Line;
using svg_test::MakeCapture;

// A clock rising at 5 + 10k and falling at 10k over 100 samples, a reset high over [40, 42), and
// one frame per rising edge as a counter makes them: the count, back to 0 after the reset's
// one-sample frame at 40.
struct Fixture {
  Fixture() {
    std::vector<uint64_t> clock;
    for (uint64_t s = 5; s < 100; s += 5)
      clock.push_back(s);
    capture = MakeCapture({{kClock, "clk", false, clock}, {kReset, "rst", false, {40, 42}}}, 100);
    results.Add(0, 5, 0);
    uint64_t count = 0;
    for (uint64_t s = 5; s < 100; s += 10) {
      if (s == 45) {
        results.Add(40, 40, count);
        count = 0;
      }
      results.Add(s, s + 10, ++count);
    }
  }
  std::shared_ptr<host::CaptureData> capture;
  ListResults results;
};

TEST(Measurement, Table) {
  const Fixture fixture;
  struct Case {
    uint64_t start, end;
    const char* line;
  };
  const Case cases[] = {
      // Markers on two rising edges: one period, one frame.
      {5, 15,
       "5:15: 10 samples, 10 ms, 100 Hz; clk 1 rising 1 falling; rst 0 rising 0 falling; "
       "1 frames; count 1 at 5, 2 at 15, difference +1"},
      // An edge at the start counts, one at the end does not; starting high, a falling edge first.
      {10, 20,
       "10:20: 10 samples, 10 ms, 100 Hz; clk 1 rising 1 falling; rst 0 rising 0 falling; "
       "1 frames; count 1 at 10, 2 at 20, difference +1"},
      {6, 10,
       "6:10: 4 samples, 4 ms, 250 Hz; clk 0 rising 0 falling; rst 0 rising 0 falling; "
       "0 frames; count 1 at 6, 1 at 10, difference 0"},
      // Over the reset: the one-sample frame at 40 holds the count reached, and after it the
      // count starts again.
      {35, 46,
       "35:46: 11 samples, 11 ms, 90.9090909 Hz; clk 2 rising 1 falling; rst 1 rising 1 "
       "falling; 3 frames; count 4 at 35, 1 at 46, difference -3"},
      {40, 41,
       "40:41: 1 samples, 1 ms, 1 kHz; clk 0 rising 1 falling; rst 1 rising 0 falling; "
       "1 frames; count 4 at 40, 4 at 41, difference 0"},
      // From sample 0, and to the end, whose count is the last sample's.
      {0, 100,
       "0:100: 100 samples, 100 ms, 10 Hz; clk 10 rising 9 falling; rst 1 rising 1 "
       "falling; 12 frames; count 0 at 0, 6 at 100, difference +6"},
      // Cut to the capture.
      {90, 500,
       "90:100: 10 samples, 10 ms, 100 Hz; clk 1 rising 1 falling; rst 0 rising 0 "
       "falling; 1 frames; count 5 at 90, 6 at 100, difference +1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ":" + std::to_string(c.end));
    const Measurement m =
        Measurement::Take(*fixture.capture, {0, 1}, &fixture.results, c.start, c.end);
    EXPECT_EQ(m.Line(1000), c.line);
  }
}

TEST(Measurement, WithoutFramesOrRate) {
  const Fixture fixture;
  const Measurement none = Measurement::Take(*fixture.capture, {0}, nullptr, 0, 10);
  EXPECT_EQ(none.Line(0),
            "0:10: 10 samples; clk 1 rising 0 falling; 0 frames; count none at 0, none at 10, "
            "difference -");
  const Measurement empty = Measurement::Take(*MakeCapture({}, 0), {}, nullptr, 0, 10);
  EXPECT_EQ(empty.Line(0), "0:0: 0 samples; 0 frames; count none at 0, none at 0, difference -");
}

TEST(Measurement, Texts) {
  EXPECT_EQ(Measurement::Duration(3, 3000000), "1 \xC2\xB5s");
  EXPECT_EQ(Measurement::Duration(1, 3), "333.333333 ms");
  EXPECT_EQ(Measurement::Duration(100000000, 1), "100000000 s");
  EXPECT_EQ(Measurement::Frequency(1, 4000000000u), "4 GHz");
  EXPECT_EQ(Measurement::Frequency(3000, 1), "333.333333 \xC2\xB5Hz");
}

}  // namespace
