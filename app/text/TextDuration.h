#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A duration as users and dumps write it: a number, with a fraction if any, optional blanks, and
// a unit in any case: s, ms, us (or µs, with the micro sign or the Greek mu), ns, ps, fs, and
// where it is asked for, min. "10ns", "10 ns", "2.5us", "1µs", "1US", "500ms", "1min". Every
// option and reader of a duration in analyzer-host parses it here, so that all of them accept
// the same spellings.
class TextDuration {
 public:
  enum class Fault {
    kNone,
    kNoNumber,     // no digit before the unit
    kNoUnit,       // a bare number: its reader may give it a unit of its own
    kUnknownUnit,  // `unit` holds what stands where the unit should
  };

  // The value is digits x 10^-places seconds, or minutes when `minutes`.
  struct Value {
    std::string digits;     // the number's digits without the point, leading zeros dropped: "" is 0
    uint32_t fraction = 0;  // of them, the digits after the point
    uint32_t places = 0;    // the fraction's digits plus the unit's decimal places (3 for ms)
    bool minutes = false;
    std::string unit;  // the unit (or what stands in its place) as written
  };

  // `text` as a duration; with `allow_minutes` "min" is a unit too. The fields of `value` are
  // filled as far as the text goes, also when it is refused.
  static Fault Parse(std::string_view text, bool allow_minutes, Value& value);
};
