// The small text helpers every part of analyzer-host shares: one table per helper, with the
// limits where a hand-written parser goes wrong (a bound below 9, the last value before an
// overflow, the sign of the smallest number).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Bisection.h"
#include "ShownText.h"
#include "TextCase.h"
#include "TextNumbers.h"

namespace {

struct UnsignedCase {
  const char* text;
  uint64_t max;
  bool valid;
  uint64_t value;
};

TEST(TextNumbers, ParsesUnsignedUpToItsBound) {
  const UnsignedCase cases[] = {
      {"0", 0, true, 0},
      {"1", 0, false, 0},  // a bound below a digit: (max - digit) must not wrap
      {"7", 5, false, 0},
      {"5", 5, true, 5},
      {"64", 64, true, 64},
      {"65", 64, false, 0},
      {"007", 10, true, 7},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
      {"99999999999999999999", UINT64_MAX, false, 0},
      {"000000000000000000001", UINT64_MAX, false, 0},  // over 20 characters
      {"", UINT64_MAX, false, 0},
      {"-1", UINT64_MAX, false, 0},
      {"+1", UINT64_MAX, false, 0},
      {" 1", UINT64_MAX, false, 0},
      {"1 ", UINT64_MAX, false, 0},
      {"0x10", UINT64_MAX, false, 0},
      {"1k", UINT64_MAX, false, 0},
  };
  for (const UnsignedCase& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' up to " + std::to_string(c.max));
    uint64_t value = 12345;
    EXPECT_EQ(TextNumbers::ParseUnsigned(c.text, c.max, value), c.valid);
    EXPECT_EQ(value, c.valid ? c.value : 12345u);  // untouched when refused
  }
}

struct SignedCase {
  const char* text;
  bool valid;
  int64_t value;
};

TEST(TextNumbers, ParsesSignedOverTheWholeRange) {
  const SignedCase cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"+12", true, 12},
      {"-12", true, -12},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, INT64_MIN},
      {"-9223372036854775809", false, 0},
      {"+0000000000000000012", true, 12},   // 20 characters, sign included
      {"+00000000000000000012", false, 0},  // 21
      {"", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"--1", false, 0},
      {"1.5", false, 0},
  };
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    int64_t value = 12345;
    EXPECT_EQ(TextNumbers::ParseSigned(c.text, value), c.valid);
    EXPECT_EQ(value, c.valid ? c.value : 12345);
  }
}

TEST(TextCase, LowersAsciiLettersOnly) {
  EXPECT_EQ(TextCase::Lower("Count On @[Z]`{"), "count on @[z]`{");
  EXPECT_EQ(TextCase::Lower("\xC3\x84NS"), "\xC3\x84ns");  // UTF-8 bytes pass through
  EXPECT_TRUE(TextCase::SameIgnoringCase("Rising EDGE", "rising edge"));
  EXPECT_FALSE(TextCase::SameIgnoringCase("none", "non"));
  EXPECT_FALSE(TextCase::SameIgnoringCase("@", "`"));  // one apart from A and a, not letters
}

TEST(ShownText, EscapesThenCutsWithoutSplittingAnEscape) {
  struct Case {
    const char* text;
    size_t limit;
    const char* shown;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc..."},
      {"\x1b[2J", 7, "\\x1b[2J"},
      {"\x1b[2J", 6, "\\x1b[2..."},
      {"ab\xff", 6, "ab\\xff"},
      {"ab\xff", 5, "ab..."},  // the escape would cross the limit: left out whole
      {"\xff\xff\xff", 8, "\\xff\\xff..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShownText::Plain(c.text, c.limit), c.shown);
  }
}

TEST(Bisection, FindsTheFirstIndexReached) {
  const uint64_t keys[] = {2, 4, 4, 4, 9};
  struct Case {
    uint64_t low, high, at_least, first;
  };
  const Case cases[] = {
      {0, 5, 0, 0},  {0, 5, 3, 1}, {0, 5, 4, 1}, {0, 5, 5, 4},
      {0, 5, 10, 5}, {2, 5, 3, 2}, {0, 0, 0, 0}, {3, 3, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at_least) + " in [" + std::to_string(c.low) + ", " +
                 std::to_string(c.high) + ")");
    uint64_t asked = 0;
    EXPECT_EQ(Bisection::First(c.low, c.high,
                               [&](uint64_t i) {
                                 ++asked;
                                 EXPECT_LT(i, c.high);
                                 return keys[i] >= c.at_least;
                               }),
              c.first);
    EXPECT_LE(asked, 3u);
  }
  // Near the top of the index range, the middle must not overflow.
  EXPECT_EQ(
      Bisection::First(UINT64_MAX - 4, UINT64_MAX, [](uint64_t i) { return i >= UINT64_MAX - 2; }),
      UINT64_MAX - 2);
}

}  // namespace
