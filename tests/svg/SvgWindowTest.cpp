/*
 * Runs a table of window texts through SvgWindow, where Parse reads the text and Resolve turns it
 * into a range of samples for a given rate, trigger and length. A row expects either a range or
 * the full message of a std::invalid_argument. Both calls stand in one try block, so a row does
 * not say which of them has to refuse the text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

#include "SvgWindow.h"

namespace {

// A --window text resolved in a capture of `length` samples at `rate` Hz, trigger at `trigger`:
// either the samples [start, end) or the whole error message.
struct WindowCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  const char* text;
  // 0 stands for an unknown rate: sample numbers still resolve, times are refused.
  uint32_t rate;
  uint64_t trigger;
  uint64_t length;
  // Not looked at when error is set; those rows hold 0 for both.
  uint64_t start;
  uint64_t end;
  const char* error;  // null when the window is good
};

// GoogleTest finds this by argument type and prints the window text for a failing row instead of
// the bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, ResolvesOrSaysWhy) {
  const WindowCase& c = GetParam();
  try {
    const SampleRange range = SvgWindow::Parse(c.text).Resolve(c.rate, c.trigger, c.length);
    ASSERT_EQ(c.error, nullptr) << "accepted, giving " << range.start << ":" << range.end;
    // A time window is widened to whole samples, the start rounded down and the end up. At 1 kHz,
    // 0.5ms:1.5ms is 0.5 to 1.5 samples and gives [0, 2); with the trigger at sample 10,
    // -0.5ms:0.5ms is 9.5 to 10.5 and gives [9, 11).
    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.end, c.end);
  } catch (const std::invalid_argument& error) {
    // Has to come before the comparison, which would otherwise build on a null pointer when a good
    // window is refused.
    ASSERT_NE(c.error, nullptr) << "refused: " << error.what();
    EXPECT_EQ(std::string(error.what()), c.error);
  }
}

// With the trigger 10 samples below this, the 1000 samples of 1 s at 1 kHz would wrap around in 64
// bits; the end must stop here instead.
constexpr uint64_t kMax = ~uint64_t{0};

// A number without a unit takes the unit of the other side, so 2:5ms starts at 2 ms. Order is
// judged on the times as written and not on rounded samples: 1.2ms:1.1ms at 1 kHz is refused,
// though both times fall into sample 1. Nineteen digits are accepted and twenty refused, even
// where the twenty would fit in 64 bits. A range that sticks out of the capture is cut to it; one
// that misses it is an error.
const WindowCase kWindowCases[] = {
    // Samples, the end left out of the picture.
    {"Samples", "1000:5000", 0, 0, 10000, 1000, 5000, nullptr},
    {"OpenStart", ":5000", 1000, 0, 10000, 0, 5000, nullptr},
    {"OpenEnd", "1000:", 1000, 0, 10000, 1000, 10000, nullptr},
    {"WholeCapture", ":", 1000, 0, 10000, 0, 10000, nullptr},
    {"EndCutToCapture", "1000:99999999", 1000, 0, 10000, 1000, 10000, nullptr},
    {"Blanks", " 10 : 20 ", 1000, 0, 10000, 10, 20, nullptr},
    // Seconds from the trigger, every sample whose time meets the window.
    {"Milliseconds", "2ms:5ms", 1000000, 0, 10000000, 2000, 5000, nullptr},
    {"Microseconds", "1.5us:3us", 10000000, 0, 1000, 15, 30, nullptr},
    {"MicroSign", "1\xC2\xB5s:2\xC2\xB5s", 1000000000, 0, 1000000, 1000, 2000, nullptr},
    {"Nanoseconds", "100ns:250ns", 100000000, 0, 1000, 10, 25, nullptr},
    {"GreekMu", "1\xCE\xBCs:2\xCE\xBCs", 1000000000, 0, 1000000, 1000, 2000, nullptr},
    {"UnitsInAnyCase", "1US:2Ms", 1000000, 0, 10000, 1, 2000, nullptr},
    {"WholeMicroseconds", "500us:1500us", 1000000, 0, 10000, 500, 1500, nullptr},
    {"Femtoseconds", "0:2500000fs", 1000000000, 0, 100, 0, 3, nullptr},
    {"BareZeroTakesUnit", "0:1s", 1000, 0, 5000, 0, 1000, nullptr},
    {"BareNumberTakesUnit", "2:5ms", 1000, 0, 5000, 2, 5, nullptr},
    {"BlankBeforeUnit", "2 ms:5 ms", 1000000, 0, 10000000, 2000, 5000, nullptr},
    {"FromTheTrigger", "-1ms:2ms", 1000000, 5000, 100000, 4000, 7000, nullptr},
    {"PartSamplesCovered", "0.5ms:1.5ms", 1000, 0, 100, 0, 2, nullptr},
    {"PartSamplesBeforeTrigger", "-0.5ms:0.5ms", 1000, 10, 100, 9, 11, nullptr},
    {"ShorterThanOneSample", "1.1ms:1.2ms", 1000, 0, 100, 1, 2, nullptr},
    {"StartBeforeCapture", "-10s:1ms", 1000, 0, 100, 0, 1, nullptr},
    {"HugeTimeSaturates", "0:9999999999999999999s", 4000000000u, 0, 100, 0, 100, nullptr},
    {"HugeTriggerSaturates", "0:1s", 1000, kMax - 10, kMax, kMax - 10, kMax, nullptr},
    {"ExactAtGigahertz", "0.000000001s:3ns", 1000000000, 0, 100, 1, 3, nullptr},
    // Errors in what was written.
    {"NoColon", "1000", 1000, 0, 100, 0, 0,
     "window \"1000\": expected START:END in samples (1000:5000) or in seconds with a unit "
     "(2ms:5ms)"},
    {"TwoColons", "1:2:3", 1000, 0, 100, 0, 0,
     "window \"1:2:3\": expected START:END in samples (1000:5000) or in seconds with a unit "
     "(2ms:5ms)"},
    {"NotANumber", "abc:5", 1000, 0, 100, 0, 0,
     "window \"abc:5\": \"abc\" is not a number of samples or a time such as 2ms"},
    {"UnitOnly", "ms:5ms", 1000, 0, 100, 0, 0,
     "window \"ms:5ms\": \"ms\" is not a number of samples or a time such as 2ms"},
    {"UnknownUnit", "1xs:5ms", 1000, 0, 100, 0, 0,
     "window \"1xs:5ms\": unknown unit \"xs\" (use s, ms, us, ns, ps or fs)"},
    {"TwoPoints", "1.2.3ms:5ms", 1000, 0, 100, 0, 0,
     "window \"1.2.3ms:5ms\": \"1.2.3ms\" is not a number of samples or a time such as 2ms"},
    {"FractionOfSample", "1.5:3", 1000, 0, 100, 0, 0,
     "window \"1.5:3\": sample numbers are whole numbers; give a unit for a time, e.g. 1.5us"},
    {"NegativeSample", "-5:10", 1000, 0, 100, 0, 0,
     "window \"-5:10\": sample numbers cannot be negative; a time from the trigger can, e.g. "
     "-2ms"},
    {"TooManyDigits", "12345678901234567890:1", 1000, 0, 100, 0, 0,
     "window \"12345678901234567890:1\": \"12345678901234567890\" has too many digits"},
    {"Reversed", "5ms:2ms", 1000, 0, 100, 0, 0,
     "window \"5ms:2ms\": the start must come before the end"},
    {"SameSample", "5:5", 1000, 0, 100, 0, 0, "window \"5:5\": the start must come before the end"},
    {"SameTimeInOtherUnits", "1ms:1000us", 1000000, 0, 100000, 0, 0,
     "window \"1ms:1000us\": the start must come before the end"},
    {"ReversedBeforeTrigger", "-1ms:-2ms", 1000, 0, 100, 0, 0,
     "window \"-1ms:-2ms\": the start must come before the end"},
    {"ReversedBelowOneSample", "1.2ms:1.1ms", 1000, 0, 100, 0, 0,
     "window \"1.2ms:1.1ms\": the start must come before the end"},
    // Errors only the capture shows.
    {"SecondsWithoutRate", "1ms:2ms", 0, 0, 100, 0, 0,
     "window \"1ms:2ms\": a window in seconds needs the capture's sample rate"},
    {"PastTheCapture", "6000:7000", 1000, 0, 5000, 0, 0,
     "window \"6000:7000\": no sample of the capture (0 to 4999) lies in the window"},
    {"BeforeTheCapture", "-2s:-1s", 1000, 0, 5000, 0, 0,
     "window \"-2s:-1s\": no sample of the capture (0 to 4999) lies in the window"},
    {"EmptyCapture", ":", 1000, 0, 0, 0, 0, "window \":\": the capture holds no samples"},
};

// The lambda names the tests after their rows, such as Specs/WindowTest.ResolvesOrSaysWhy/Samples,
// so that one row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Specs, WindowTest, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& test_param) {
                           return std::string(test_param.param.name);
                         });

}  // namespace
