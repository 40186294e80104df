/*
 * Turns the text START:END into two bounds and later turns those bounds into a half-open range of
 * samples. Parse splits at the colon, reads each side into a Written, lets a bare number borrow
 * the other side's unit and only then fills the bounds, so two given bounds are of one kind when
 * Less compares them. Numbers stay decimal digits with a power of ten until Resolve knows the
 * sample rate and the trigger. ToSample then rounds once, in integer arithmetic, so no binary
 * fraction creeps in.
 */
#include "SvgWindow.h"

#include <cstddef>
#include <limits>
#include <stdexcept>

#include "TextBlanks.h"
#include "TextDuration.h"
#include "TextNumbers.h"

namespace {

constexpr uint64_t kMaxSample = std::numeric_limits<uint64_t>::max();
// Enough digits for any window: 19 decimal digits always fit in 64 bits.
constexpr size_t kMaxDigits = 19;

// One side of the window as written: sign, digits and unit, before the sides are matched up.
struct Written {
  bool empty = true;
  bool negative = false;
  std::string digits;     // without the point, leading zeros dropped
  uint32_t fraction = 0;  // digits after the point
  bool has_unit = false;
  uint32_t exponent = 0;  // of the unit
};

std::invalid_argument Error(const std::string& whole, const std::string& what) {
  return std::invalid_argument("window \"" + whole + "\": " + what);
}

Written ReadSide(const std::string& untrimmed, const std::string& whole) {
  const std::string text = TextBlanks::Trimmed(untrimmed);
  Written side;
  // A blank side is no error: it stays `empty`, and Parse leaves its bound open.
  if (text.empty()) return side;
  side.empty = false;
  size_t i = 0;
  if (text[i] == '-' || text[i] == '+') {
    side.negative = text[i] == '-';
    ++i;
  }
  TextDuration::Value value;
  const TextDuration::Fault fault =
      TextDuration::Parse(std::string_view(text).substr(i), false, value);
  if (fault == TextDuration::Fault::kNoNumber) {
    throw Error(whole, "\"" + text + "\" is not a number of samples or a time such as 2ms");
  }
  if (fault == TextDuration::Fault::kUnknownUnit) {
    const std::string& unit = value.unit;
    // Digits, points or signs in the supposed unit mean the whole number is malformed, as in
    // "2x5", so the message blames the number and not the unit.
    const bool looks_like_unit = unit.find_first_of("0123456789.+-:") == std::string::npos;
    if (!looks_like_unit) {
      throw Error(whole, "\"" + text + "\" is not a number of samples or a time such as 2ms");
    }
    throw Error(whole, "unknown unit \"" + unit + "\" (use s, ms, us, ns, ps or fs)");
  }
  side.has_unit = fault == TextDuration::Fault::kNone;
  side.fraction = value.fraction;
  // `places` covers the fraction digits and the unit together. They are kept apart here because a
  // side without a unit later takes the other side's exponent but keeps its own fraction.
  side.exponent = value.places - value.fraction;
  side.digits = value.digits;
  if (side.digits.size() > kMaxDigits) {
    throw Error(whole, "\"" + text + "\" has too many digits");
  }
  return side;
}

// Digits checked before: at most kMaxDigits of them, no leading zero; none for 0.
uint64_t DigitsValue(const std::string& digits) {
  uint64_t value = 0;
  if (!digits.empty()) TextNumbers::ParseUnsigned(digits, UINT64_MAX, value);
  return value;
}

// value * multiplier / 10^divisor_exponent, rounded down or up, saturated to 64 bits. The
// product is kept exactly in three 32-bit limbs.
uint64_t ScaledValue(uint64_t value, uint32_t multiplier, uint32_t divisor_exponent,
                     bool round_up) {
  // Splitting `value` into 32-bit halves keeps each partial product within 64 bits. The carry from
  // `low` goes into the middle limb and from there into the top one.
  const uint64_t low = (value & 0xFFFFFFFFu) * multiplier;
  const uint64_t high = (value >> 32) * multiplier;
  uint64_t limbs[3];
  limbs[0] = low & 0xFFFFFFFFu;
  const uint64_t middle = (high & 0xFFFFFFFFu) + (low >> 32);
  limbs[1] = middle & 0xFFFFFFFFu;
  limbs[2] = (high >> 32) + (middle >> 32);
  bool remainder = false;
  for (uint32_t step = 0; step < divisor_exponent; ++step) {
    uint64_t carry = 0;
    // Long division by ten from the top limb down. The carry is at most 9, so each quotient fits
    // in 32 bits again.
    for (int limb = 2; limb >= 0; --limb) {
      const uint64_t current = (carry << 32) | limbs[limb];
      limbs[limb] = current / 10;
      carry = current % 10;
    }
    // One non-zero digit dropped in any step makes the whole quotient inexact. 15 * 1000000 / 10^7
    // is 1.5, which gives 1 rounded down and 2 rounded up.
    if (carry != 0) remainder = true;
  }
  if (limbs[2] != 0) return kMaxSample;
  uint64_t result = (limbs[1] << 32) | limbs[0];
  if (round_up && remainder) {
    if (result == kMaxSample) return kMaxSample;
    ++result;
  }
  return result;
}

}  // namespace

SvgWindow SvgWindow::Parse(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    throw Error(text,
                "expected START:END in samples (1000:5000) or in seconds with a unit (2ms:5ms)");
  }
  // The braces fix the order of evaluation, so when both sides are wrong the error is about the
  // start.
  Written sides[2] = {ReadSide(text.substr(0, colon), text),
                      ReadSide(text.substr(colon + 1), text)};
  const bool in_seconds = sides[0].has_unit || sides[1].has_unit;
  if (in_seconds) {
    // "0:1s" and "2:5ms": a bare number takes the other side's unit.
    for (int i = 0; i < 2; ++i) {
      Written& side = sides[i];
      const Written& other = sides[1 - i];
      // One side has a unit and this one has not, so the other side's exponent is a real one. An
      // empty side is left alone and stays open.
      if (!side.empty && !side.has_unit) {
        side.has_unit = true;
        side.exponent = other.exponent;
      }
    }
  }

  SvgWindow window;
  window.text_ = text;
  Bound* bounds[2] = {&window.start_, &window.end_};
  for (int i = 0; i < 2; ++i) {
    const Written& side = sides[i];
    Bound& bound = *bounds[i];
    if (side.empty) continue;
    // Zero never counts as negative, so "-0" passes as sample 0 and Less sees no difference
    // between -0 and 0.
    bound.negative = side.negative && !side.digits.empty();
    bound.digits = side.digits;
    if (in_seconds) {
      bound.kind = Kind::kSeconds;
      // "1.5us" has the digits 15, one fraction digit and the exponent 6, so the scale is 7: 15 /
      // 10^7 seconds.
      bound.scale = side.fraction + side.exponent;
      continue;
    }
    bound.kind = Kind::kSamples;
    if (side.fraction != 0) {
      throw Error(text, "sample numbers are whole numbers; give a unit for a time, e.g. 1.5us");
    }
    if (bound.negative) {
      throw Error(text,
                  "sample numbers cannot be negative; a time from the trigger can, e.g. -2ms");
    }
    bound.samples = DigitsValue(side.digits);
  }
  if (window.start_.kind != Kind::kOpen && window.end_.kind != Kind::kOpen &&
      !Less(window.start_, window.end_)) {
    throw Error(text, "the start must come before the end");
  }
  return window;
}

bool SvgWindow::Less(const Bound& a, const Bound& b) {
  if (a.kind == Kind::kSamples) return a.samples < b.samples;
  if (a.negative != b.negative) return a.negative;
  // Same sign: compare the magnitudes at a common scale as digit strings.
  const uint32_t scale = a.scale > b.scale ? a.scale : b.scale;
  std::string x = a.digits + std::string(scale - a.scale, '0');
  std::string y = b.digits + std::string(scale - b.scale, '0');
  if (x.empty()) x = "0";
  if (y.empty()) y = "0";
  const bool magnitude_less = x.size() != y.size() ? x.size() < y.size() : x < y;
  const bool magnitude_equal = x == y;
  if (magnitude_equal) return false;
  // Before the trigger the larger magnitude is the earlier time: -2ms comes before -1ms. Equal
  // magnitudes must be ruled out first, or the negation would call them less.
  return a.negative ? !magnitude_less : magnitude_less;
}

uint64_t SvgWindow::ToSample(const Bound& bound, uint32_t sample_rate_hz, uint64_t trigger_sample,
                             bool round_up) {
  // Sample numbers count from the start of the capture, so neither the rate nor the trigger
  // touches them.
  if (bound.kind == Kind::kSamples) return bound.samples;
  // Before the trigger the sample is trigger - offset, so rounding the sample down means
  // rounding the offset up.
  const bool offset_up = bound.negative ? !round_up : round_up;
  const uint64_t offset =
      ScaledValue(DigitsValue(bound.digits), sample_rate_hz, bound.scale, offset_up);
  // At 1 MHz with the trigger at sample 100, -1.5us as a start gives the offset 2 and sample 98;
  // as an end it gives the offset 1 and sample 99. Both comparisons come before the arithmetic,
  // which would otherwise wrap.
  if (bound.negative) return offset > trigger_sample ? 0 : trigger_sample - offset;
  return offset > kMaxSample - trigger_sample ? kMaxSample : trigger_sample + offset;
}

SampleRange SvgWindow::Resolve(uint32_t sample_rate_hz, uint64_t trigger_sample,
                               uint64_t length) const {
  if ((start_.kind == Kind::kSeconds || end_.kind == Kind::kSeconds) && sample_rate_hz == 0) {
    throw Error(text_, "a window in seconds needs the capture's sample rate");
  }
  // Checked before the range, because the last error message computes `length - 1`.
  if (length == 0) throw Error(text_, "the capture holds no samples");
  SampleRange range{0, length};
  if (start_.kind != Kind::kOpen) {
    // The start is rounded down and the end up, so a sample the window only partly covers is kept.
    range.start = ToSample(start_, sample_rate_hz, trigger_sample, false);
  }
  if (end_.kind != Kind::kOpen) {
    range.end = ToSample(end_, sample_rate_hz, trigger_sample, true);
  }
  if (range.end > length) range.end = length;
  if (range.start >= range.end) {
    throw Error(text_, "no sample of the capture (0 to " + std::to_string(length - 1) +
                           ") lies in the window");
  }
  return range;
}
