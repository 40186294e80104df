/*
 * Compares three text helpers with fixed results: escaping for XML, short decimal numbers, and the
 * estimated width of a text.
 */
#include <gtest/gtest.h>

#include <string>

#include "SvgText.h"

namespace {

TEST(SvgTextTest, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  // Each byte outside valid UTF-8 becomes a question mark of its own: the cut E2 80 gives two, the
  // surrogate ED A0 80 three. The nul case passes its length, as the literal would otherwise end
  // at the nul.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"clk", "clk"},
      {"a<b & \"c\" 'd'>", "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;"},
      {"tab\there\nline\x7f", "tab?here?line?"},
      {"\xC2\xB5s \xE2\x80\xA6 \xF0\x9F\x98\x80", "\xC2\xB5s \xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"bad \xFF byte", "bad ? byte"},
      {"cut \xE2\x80", "cut ??"},
      {"overlong \xC0\xAF", "overlong ??"},
      {"surrogate \xED\xA0\x80", "surrogate ???"},
      {std::string("nul\0x", 5), "nul?x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SvgText::Escape(c.in), c.out) << c.in;
}

TEST(SvgTextTest, NumbersHaveAtMostTwoDecimalsAndAPoint) {
  // A value that rounds to zero loses its sign, so -0.001 gives "0".
  const struct {
    double in;
    const char* out;
  } cases[] = {{0, "0"},         {-0.001, "0"},  {12.5, "12.5"},
               {-3, "-3"},       {0.25, "0.25"}, {1.006, "1.01"},
               {170.004, "170"}, {-0.5, "-0.5"}, {1234567.891, "1234567.89"}};
  for (const auto& c : cases)
    EXPECT_EQ(SvgText::Number(c.in), c.out) << c.in;
}

TEST(SvgTextTest, WidthCountsCharactersNotBytes) {
  EXPECT_DOUBLE_EQ(SvgText::Width("", 10), 0);
  EXPECT_DOUBLE_EQ(SvgText::Width("123", 10), 3 * SvgText::kMonospaceAdvance * 10);
  EXPECT_DOUBLE_EQ(SvgText::Width("\xC2\xB5s", 10), SvgText::Width("us", 10));
}

}  // namespace
