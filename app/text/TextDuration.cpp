/*
 * Splits a written duration in one pass into its digits, a decimal exponent and a unit, with no
 * floating point, so no precision is lost. The unit is matched in lower case against a table whose
 * decimal places add to those of the fraction.
 */
#include "TextDuration.h"

#include "TextCase.h"

namespace {

struct Unit {
  std::string_view name;  // in lower case
  uint32_t places;        // the unit is 10^-places seconds
};
constexpr Unit kUnits[] = {
    {"s", 0},         {"ms", 3},  {"us", 6},  {"\xC2\xB5s", 6},  // micro sign
    {"\xCE\xBCs", 6},                                            // Greek small mu
    {"\xCE\x9Cs", 6},  // Greek capital mu, the upper case of both
    {"ns", 9},        {"ps", 12}, {"fs", 15},
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

TextDuration::Fault TextDuration::Parse(std::string_view text, bool allow_minutes, Value& value) {
  value = Value();
  size_t at = 0;
  bool digits = false;
  bool point = false;
  uint32_t fraction = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    digits = true;
    if (point) ++fraction;
    // Leading zeros are dropped but still count as fraction digits: "0.50us" gives digits "50",
    // fraction 2 and places 2 + 6 = 8, which is 50 x 10^-8 s.
    if (c != '0' || !value.digits.empty()) value.digits += c;
  }
  while (at < text.size() && IsBlank(text[at]))
    ++at;
  value.unit = std::string(text.substr(at));
  // Tested only after the unit is stored, so that a refused text still reports it.
  if (!digits) return Fault::kNoNumber;
  value.fraction = fraction;
  value.places = fraction;
  if (value.unit.empty()) return Fault::kNoUnit;
  const std::string lower = TextCase::Lower(value.unit);
  if (allow_minutes && lower == "min") {
    value.minutes = true;
    return Fault::kNone;
  }
  for (const Unit& unit : kUnits) {
    if (lower == unit.name) {
      value.places += unit.places;
      return Fault::kNone;
    }
  }
  return Fault::kUnknownUnit;
}
