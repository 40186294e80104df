/*
 * Runs short texts through a TextLineBounds in every chunk size and compares the error, or its
 * absence, with the table, so counts within a line must survive from one Scan call to the next.
 */
#include "TextLineBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CaptureError.h"

namespace {

struct BoundsCase {
  const char* name;
  std::string input;
  std::string expected;  // "" when the input passes, else "line: message"
};

// Lines of at most 8 bytes and 3 columns.
std::vector<BoundsCase> Cases() {
  return {
      {"within_both", "a,b,c\n12345678\n,,\n", ""},
      {"unterminated_last_line", "a,b\n1,2,3", ""},
      {"empty_lines", "\n\n\n", ""},
      {"a_column_too_many", "a,b\n1,2,3,4\n", "2: line 2 has more than 3 columns"},
      {"a_byte_too_long", "a\n\n123456789\n", "3: line 3 is longer than 8 bytes"},
      {"an_unterminated_line_too_long", "123456789", "1: line 1 is longer than 8 bytes"},
      {"the_line_end_does_not_count", "12345678\n12345678\n", ""},
      {"columns_start_again_on_each_line", "a,b,c\nd,e,f\n", ""},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BoundsCase.
void PrintTo(const BoundsCase& c, std::ostream* os) {
  *os << c.name;
}

class TextLineBoundsTable : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(TextLineBoundsTable, HoldsLinesWithinBoundsSplitAnywhere) {
  const BoundsCase& c = GetParam();
  // The last size passes the input whole; an empty input would run no round and check nothing.
  for (size_t chunk = 1; chunk <= c.input.size(); ++chunk) {
    TextLineBounds bounds(8, 3, ',');
    std::string got;
    try {
      for (size_t at = 0; at < c.input.size(); at += chunk)
        bounds.Scan(c.input.data() + at, std::min(chunk, c.input.size() - at));
    } catch (const CaptureError& error) {
      got = std::to_string(error.line()) + ": " + error.what();
    }
    EXPECT_EQ(got, c.expected) << "in chunks of " << chunk;
  }
}

// Case names become test names: unique, with letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Lines, TextLineBoundsTable, ::testing::ValuesIn(Cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
