#include "Timebase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "VcdTimeStep.h"

namespace {

struct DurationCase {
  const char* text;
  uint64_t multiplier;  // 0: an error
  uint32_t exponent;
  const char* error;
};

TEST(Timebase, ParsesDurationsAsDumpsAndUsersWriteThem) {
  const DurationCase cases[] = {
      {"1ns", 1, 9, ""},
      {"10 ns", 10, 9, ""},
      {"244 NS", 244, 9, ""},
      {"2.5us", 25, 7, ""},
      {"2.50 us", 25, 7, ""},
      {"100\nms", 100, 3, ""},
      {"1 s", 1, 0, ""},
      {"1 fs", 1, 15, ""},
      {"0.001fs", 1, 18, ""},
      {"1\xC2\xB5s", 1, 6, ""},  // the micro sign
      {"1\xCE\xBCs", 1, 6, ""},  // the Greek mu
      {"1US", 1, 6, ""},
      {"500us", 500, 6, ""},
      {"1 min", 0, 0, "unknown unit 'min' (s, ms, us, ns, ps or fs)"},
      {"0 ns", 0, 0, "the number must be positive"},
      {"ns", 0, 0, "no number before the unit"},
      {"10", 0, 0, "no unit (s, ms, us, ns, ps or fs)"},
      {"1 ks", 0, 0, "unknown unit 'ks' (s, ms, us, ns, ps or fs)"},
      {"4294967296 ns", 0, 0,
       "more digits than a time unit holds (up to 4294967295 and 18 decimal places of a second)"},
      {"0.0001 fs", 0, 0,
       "more digits than a time unit holds (up to 4294967295 and 18 decimal places of a second)"},
  };
  for (const DurationCase& c : cases) {
    SCOPED_TRACE(c.text);
    Timebase::Duration duration;
    std::string unit;
    const Timebase::DurationFault fault = Timebase::ParseDuration(c.text, duration, unit);
    EXPECT_EQ(Timebase::Describe(fault, "'" + unit + "'"), c.error);
    if (c.multiplier != 0) {
      EXPECT_EQ(duration.multiplier, c.multiplier);
      EXPECT_EQ(duration.exponent, c.exponent);
    }
  }
}

struct RateCase {
  uint64_t multiplier;
  uint32_t exponent;
  uint64_t time_step;  // 0: not known (a pipe)
  uint32_t rate;
  bool noted;
};

// The unit's own rate when it is whole and fits; else one sample per finest step; else the
// finest fitting divisor of the unit's finest whole rate.
TEST(Timebase, ChoosesTheRate) {
  const RateCase cases[] = {
      {1, 9, 0, 1000000000u, false},       // 1 ns
      {1, 6, 7, 1000000u, false},          // 1 us: its own, whatever the step
      {1, 0, 0, 1u, false},                // 1 s
      {1, 12, 400, 2500000000u, true},     // 1 ps, every time a multiple of 400
      {1, 12, 1, 4000000000u, true},       // 1 ps, no 32-bit rate holds every change
      {1, 12, 0, 4000000000u, true},       // 1 ps from a pipe
      {10, 12, 0, 4000000000u, true},      // 10 ps
      {100, 12, 0, 2500000000u, true},     // 100 ps: 10 GHz, of which 2.5 GHz is the finest divisor
      {1, 15, 0, 4000000000u, true},       // 1 fs
      {1, 15, 5000000, 200000000u, true},  // 1 fs, steps of 5 ns (GHDL)
      {244, 9, 0, 250000000u, true},       // 244 ns is 61 samples at 250 MHz
      {244, 9, 5, 50000000u, true},        // and steps of 5 units are 61 samples at 50 MHz
      {10, 0, 0, 1u, true},                // 10 s: ten samples a unit
      {3, 9, 0, 1000000000u, true},        // 3 ns: three samples a unit
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.multiplier) + "e-" + std::to_string(c.exponent) + " step " +
                 std::to_string(c.time_step));
    const Timebase::Rate rate =
        Timebase::ChooseRate({c.multiplier, c.exponent}, "the unit", c.time_step);
    EXPECT_EQ(rate.hz, c.rate);
    EXPECT_EQ(!rate.note.empty(), c.noted) << rate.note;
  }
}

TEST(Timebase, MapsTimesToTheNearestSample) {
  struct MapCase {
    Timebase::Duration unit;
    uint32_t rate;
    uint64_t time;
    uint64_t sample;
  };
  const MapCase cases[] = {
      {{1, 9}, 1000000000u, 12345, 12345},
      {{1, 9}, 3000000u, 333, 1},  // 0.999
      {{1, 9}, 3000000u, 1333, 4},
      {{1, 9}, 3000000u, 166, 0},  // 0.498
      {{1, 9}, 3000000u, 167, 1},  // 0.501
      {{1, 6}, 1000u, 1500, 2},    // halves round up
      {{1, 6}, 1000u, 1499, 1},
      {{1, 3}, 1000000u, 2, 2000},
      {{244, 9}, 250000000u, 3, 183},
      {{1, 12}, 4000000000u, 125, 1},
      {{1, 12}, 4000000000u, 124, 0},
      {{1, 0}, 4000000000u, 4611686018, 18446744072000000000u},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.time) + " at " + std::to_string(c.rate));
    uint64_t sample = 0;
    ASSERT_TRUE(Timebase(c.unit, c.rate).ToSample(c.time, sample));
    EXPECT_EQ(sample, c.sample);
  }
  uint64_t sample = 0;
  EXPECT_FALSE(Timebase({1, 0}, 4000000000u).ToSample(4611686019, sample));
  EXPECT_FALSE(Timebase({1, 9}, 1000000000u).ToSample(UINT64_MAX, sample));
}

TEST(VcdTimeStep, FindsTheGreatestCommonDivisorOfTheTimestamps) {
  struct StepCase {
    const char* body;
    uint64_t step;
  };
  const StepCase cases[] = {
      {"#0\n1!\n#400\n0!\n#1200\n1!\n#2000\n", 400},
      {"#0 $dumpvars 0! $end #3500 1! #7000 0! #7250\n", 250},
      {"#0\r\n1!\r\n#600\r\n#900.0\r\n", 300},
      // A vector's identifier code is no timestamp; a '#' inside a word is none either.
      {"#0 b1010 #5 r1.5 #7 1#3 #100 #300", 100},
      {"#0\n", 0},
      {"", 0},
      {"#17 #34 #51 #5", 1},
      // As the reader reads them: a skipped section's words are none, a section of values
      // holds timestamps, and an identifier code is any word after a vector value.
      {"#0 #1000 $comment #7 $end #3000", 1000},
      {"#10 $attrbegin misc 07 #3 $end #20 $comment\n#5\n$end\n#30.0", 10},
      {"#10 $comment $end$ #3 $end #20", 10},
      {"#10 $comment #3", 10},
      {"#0 $dumpoff x! #40 $end #100", 20},
      {"#0 b1 b #6 #9", 3},
      {"#0 b1 $comment #6 #9", 3},
      {"#0 r1.5 #4 #6 #9", 3},
      {"#0 #3 \x01 $unknown #1 #2", 3},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string body = c.body;
    const uint64_t whole = VcdTimeStep::Scan(body.data(), body.size());
    EXPECT_EQ(whole, c.step);
    // Cut into three pieces anywhere, each read from every place a reading may stand in there and
    // joined in order, it reads as one.
    for (size_t i = 0; i <= body.size(); ++i) {
      for (size_t j = i; j <= body.size(); ++j) {
        uint64_t step = 0;
        VcdTimeStep::Place place = VcdTimeStep::kValue;
        for (const auto& [from, to] : {std::pair{size_t{0}, i}, {i, j}, {j, body.size()}}) {
          VcdTimeStep::Piece piece;
          piece.at_word = from == 0 || body[from - 1] == ' ' || body[from - 1] == '\n';
          piece.owned = to - from;
          VcdTimeStep::Follow(VcdTimeStep::ScanPiece(body.data() + from, body.size() - from, piece),
                              step, place);
        }
        ASSERT_EQ(step, whole) << "cut at " << i << " and " << j;
      }
    }
  }
}

// A file is scanned in windows, on several threads when it is long: timestamps cut by a window's
// or a thread's end count once whole, a comment across them not at all, and the header's "#1"
// (an identifier code) not at all.
TEST(VcdTimeStep, ScansAFileInPiecesAsOne) {
  const std::string path = ::testing::TempDir() + "/time_step.vcd";
  std::string head = "$var wire 1 #1 c $end\n$enddefinitions $end\n";
  std::string body;
  while (body.size() < (size_t{70} << 20)) {
    body += "#1000000 1!\nb1010 #3\n#1000300 0#1\n";
    // Across windows and, about halfway, the two threads' parts: a comment whose words are none.
    if (body.size() > (size_t{34} << 20) && body.size() < (size_t{35} << 20)) {
      body += "$comment";
      while (body.size() < (size_t{38} << 20))
        body += " #7 b1";
      body += " $end\n";
    }
  }
  body += "#1000600";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(head.data(), 1, head.size(), file);
    std::fwrite(body.data(), 1, body.size(), file);
    std::fclose(file);
  }
  EXPECT_EQ(VcdTimeStep::ScanFile(path, head.size()), 100u);
  EXPECT_EQ(VcdTimeStep::ScanFile(path, 0), 1u) << "the header's #1 counts from offset 0";
  EXPECT_EQ(VcdTimeStep::ScanFile(path + ".absent", 0), 0u);
  std::remove(path.c_str());
}

}  // namespace
