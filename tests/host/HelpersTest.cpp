/*
 * Checks the text that AnalyzerHelpers makes of numbers and times, its rescaling of a sample count
 * and its assert reports, then the memory layout of Frame. The formatting tests go through two
 * small wrappers that turn a filled character buffer into a string, so tables of inputs and
 * expected texts can be compared directly. Tests that change process-wide state, the locale or the
 * assert handler, save the old setting first and put it back at the end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>
#include <vector>

#include "AnalyzerHelpers.h"
#include "Frame.h"
#include "host/AssertHandler.h"

namespace {

constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

// The size passed on must not exceed the local 128 bytes. The longest number, 64 binary digits
// behind "0b", needs 67 with its terminator.
std::string Number(uint64_t value, DisplayBase base, uint32_t bits, uint32_t size = 128) {
  char buffer[128];
  AnalyzerHelpers::GetNumberString(value, base, bits, buffer, size);
  return buffer;
}

std::string Time(uint64_t sample, uint64_t trigger, uint32_t rate, uint32_t size = 128) {
  char buffer[128];
  AnalyzerHelpers::GetTimeString(sample, trigger, rate, buffer, size);
  return buffer;
}

// The bits field sets a least width, not a limit: 1 in 12 bits is padded to three hex digits,
// "0x001", while 300 in 8 bits keeps its third, "0x12C".
struct NumberCase {
  uint64_t value;
  DisplayBase base;
  uint32_t bits;
  const char* text;
};

// The ASCII rows show which values stay characters. Space, comma, quote, control codes and values
// above 126 turn into hex, and AsciiHex then gives the hex alone, without brackets.
TEST(NumberString, FormatsEveryRadix) {
  const std::vector<NumberCase> cases = {
      {300, DisplayBase::Decimal, 8, "300"},
      {0, DisplayBase::Decimal, 8, "0"},
      {kMax64, DisplayBase::Decimal, 64, "18446744073709551615"},
      {5, DisplayBase::Hexadecimal, 8, "0x05"},
      {300, DisplayBase::Hexadecimal, 8, "0x12C"},
      {0xABCDEF, DisplayBase::Hexadecimal, 4, "0xABCDEF"},
      {0, DisplayBase::Hexadecimal, 0, "0x0"},
      {1, DisplayBase::Hexadecimal, 12, "0x001"},
      {kMax64, DisplayBase::Hexadecimal, 64, "0xFFFFFFFFFFFFFFFF"},
      {5, DisplayBase::Binary, 8, "0b00000101"},
      {300, DisplayBase::Binary, 8, "0b100101100"},
      {0, DisplayBase::Binary, 0, "0b0"},
      {'A', DisplayBase::ASCII, 8, "A"},
      {'!', DisplayBase::ASCII, 8, "!"},
      {'~', DisplayBase::ASCII, 8, "~"},
      {' ', DisplayBase::ASCII, 8, "0x20"},
      {',', DisplayBase::ASCII, 8, "0x2C"},
      {'"', DisplayBase::ASCII, 8, "0x22"},
      {'\n', DisplayBase::ASCII, 8, "0x0A"},
      {127, DisplayBase::ASCII, 8, "0x7F"},
      {300, DisplayBase::ASCII, 8, "0x12C"},
      {'A', DisplayBase::AsciiHex, 8, "A (0x41)"},
      {',', DisplayBase::AsciiHex, 8, "0x2C"},
      {0, DisplayBase::AsciiHex, 8, "0x00"},
  };
  for (const NumberCase& c : cases)
    EXPECT_EQ(Number(c.value, c.base, c.bits), c.text)
        << c.value << " in radix " << static_cast<int>(c.base) << " with " << c.bits << " bits";
}

// A comma, quote or line break inside a number would split or corrupt a field of a comma-separated
// line. Values up to 511 cover each single byte and also numbers too wide for the 8 bits given.
TEST(NumberString, NoTextBreaksAnExportLine) {
  for (DisplayBase base : {DisplayBase::Binary, DisplayBase::Decimal, DisplayBase::Hexadecimal,
                           DisplayBase::ASCII, DisplayBase::AsciiHex})
    for (uint64_t value = 0; value < 512; ++value) {
      const std::string text = Number(value, base, 8);
      EXPECT_EQ(text.find_first_of(",\"\r\n"), std::string::npos) << text;
    }
}

TEST(NumberString, StaysInsideTheBuffer) {
  char buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), 'X');
  // Size 5 leaves room for four digits and the terminator, so the text is cut to "1234" and index
  // 5 is the first byte that must stay untouched.
  AnalyzerHelpers::GetNumberString(123456789, DisplayBase::Decimal, 8, buffer, 5);
  EXPECT_STREQ(buffer, "1234");
  EXPECT_EQ(buffer[5], 'X');
  AnalyzerHelpers::GetNumberString(1, DisplayBase::Decimal, 8, buffer, 0);  // writes nothing
  EXPECT_EQ(buffer[0], '1');
  // There is no output to compare here; the check is that the call returns.
  AnalyzerHelpers::GetNumberString(1, DisplayBase::Decimal, 8, nullptr, 10);
  // The largest number's 20 digits in a buffer just too small, and one just large enough.
  char wide[24];
  std::fill(std::begin(wide), std::end(wide), 'X');
  AnalyzerHelpers::GetNumberString(kMax64, DisplayBase::Decimal, 64, wide, 20);
  EXPECT_STREQ(wide, "1844674407370955161");
  // Twenty digits and a terminator fill indices 0 to 20 exactly, which leaves index 21 as the
  // guard.
  AnalyzerHelpers::GetNumberString(kMax64, DisplayBase::Decimal, 64, wide, 21);
  EXPECT_STREQ(wide, "18446744073709551615");
  EXPECT_EQ(wide[21], 'X');
}

struct TimeCase {
  uint64_t sample;
  uint64_t trigger;
  uint32_t rate;
  const char* text;
};

// The rate sets the number of decimals, ceil(log10(rate)): 1000 gives three, 1 gives none and no
// point. Rounding works on the distance from the trigger, so -0.25 becomes "-0.3". The rows with
// kMax64 need more digits than a double holds and a negative distance beyond int64_t.
TEST(TimeString, ExactDecimalSecondsFromTheTrigger) {
  const std::vector<TimeCase> cases = {
      {1500, 0, 1000000, "0.001500"},
      {0, 0, 1000000, "0.000000"},
      {0, 100, 1000000, "-0.000100"},
      {100, 100, 1000, "0.000"},
      {3, 0, 1, "3"},
      {2, 0, 10, "0.2"},
      {1, 0, 3, "0.3"},  // 0.333.. rounds to the nearest tenth
      {2, 0, 3, "0.7"},  // 0.666.. rounds up
      {1, 0, 4, "0.3"},  // 0.25 rounds half up
      {3, 0, 4, "0.8"},  // 0.75
      {0, 1, 4, "-0.3"},
      {19, 0, 20, "0.95"},  // ceil(log10(20)) = 2 digits
      {199999, 0, 200000, "0.999995"},
      {1, 0, 4294967295u, "0.0000000002"},
      {17, 0, 4294967295u, "0.0000000040"},           // ...39.58 rounds up into the digit before
      {4294967294u, 0, 4294967295u, "0.9999999998"},  // the last sample of a second stays in it
      {1, 0, 4000000000u, "0.0000000003"},            // 0.00000000025: half up past nine digits too
      {999, 0, 1000, "0.999"},
      {kMax64, 0, 1000000000, "18446744073.709551615"},
      {0, kMax64, 1, "-18446744073709551615"},
      {5, 0, 0, "no sample rate"},
  };
  for (const TimeCase& c : cases)
    EXPECT_EQ(Time(c.sample, c.trigger, c.rate), c.text)
        << "sample " << c.sample << " trigger " << c.trigger << " rate " << c.rate;
}

// With ceil(log10(rate)) decimals the last digit's step is never longer than a sample period, so
// neighbours cannot round to one text. At rate 1001 that means four decimals, a step of 0.0001 s
// against a period of about 0.000999 s.
TEST(TimeString, AdjacentSamplesDiffer) {
  for (uint32_t rate : {3u, 7u, 999u, 1001u, 12345678u, 4294967295u}) {
    std::string previous = Time(1000, 0, rate);
    for (uint64_t sample = 1001; sample < 1100; ++sample) {
      const std::string text = Time(sample, 0, rate);
      EXPECT_NE(text, previous) << "rate " << rate << " sample " << sample;
      previous = text;
    }
  }
}

TEST(TimeString, IgnoresTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied into a string because later setlocale calls may overwrite the text the pointer refers
  // to.
  const std::string saved = previous != nullptr ? previous : "C";
  // German writes a decimal comma, which would show up in the time text. Where that locale is not
  // installed, the fallback keeps the test running but uses a point.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(Time(1500, 0, 1000000), "0.001500");
  EXPECT_EQ(Number(1234567, DisplayBase::Decimal, 32), "1234567");
  std::setlocale(LC_ALL, saved.c_str());
}

struct AdjustCase {
  uint64_t target;
  uint32_t device_rate;
  uint32_t simulation_rate;
  uint64_t adjusted;
};

// The expected value is target * simulation_rate / device_rate, rounded up and capped at kMax64.
// In the last row the product exceeds 64 bits: the quotient lies just under 1099511627521 and
// rounds up to it.
TEST(AdjustSimulationTargetSample, ScalesRoundingUpWithoutOverflow) {
  const std::vector<AdjustCase> cases = {
      {1000, 1000, 1000, 1000},
      {1000, 1000000, 1000, 1},
      {1001, 1000000, 1000, 2},  // rounds up
      {0, 1000, 1000000, 0},
      {7, 3, 2, 5},       // 14/3 = 4.67
      {10, 0, 1000, 10},  // no device rate: unchanged
      {kMax64, 4294967295u, 4294967295u, kMax64},
      {kMax64, 1, 2, kMax64},  // saturates
      {kMax64 / 2, 2, 1, kMax64 / 4 + 1},
      {(uint64_t{1} << 40) + 1, 4294967295u, 4294967294u, 1099511627521ull},
  };
  for (const AdjustCase& c : cases)
    EXPECT_EQ(
        AnalyzerHelpers::AdjustSimulationTargetSample(c.target, c.device_rate, c.simulation_rate),
        c.adjusted)
        << c.target << " * " << c.simulation_rate << " / " << c.device_rate;
}

TEST(Assert, ReachesTheInstalledHandlerAndReturns) {
  std::vector<std::string> seen;
  // The lambda installed here refers to the local vector, so the previous handler has to be back
  // before this test returns.
  host::AssertHandler previous =
      host::SetAssertHandler([&](const std::string& m) { seen.push_back(m); });
  AnalyzerHelpers::Assert("first");
  // A null message adds no entry, as the two strings expected below show.
  AnalyzerHelpers::Assert(nullptr);
  AnalyzerHelpers::Assert("second");
  host::SetAssertHandler(previous);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST(FrameRecord, HasTheFixedLayoutAndStartsZeroed) {
  Frame frame;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&frame);
  // Walks the raw bytes rather than the fields, so padding that was left unset would fail too.
  for (size_t i = 0; i < sizeof frame; ++i)
    EXPECT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_EQ(sizeof(Frame), 40u);
  EXPECT_EQ(offsetof(Frame, value), 16u);
  EXPECT_EQ(offsetof(Frame, flags), 33u);
}

}  // namespace
