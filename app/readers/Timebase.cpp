#include "Timebase.h"

#include <utility>

#include "Divisor.h"
#include "TextCase.h"
#include "TextDuration.h"
#include "TextNumbers.h"

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint32_t kMaxExponent = 18;

uint64_t PowerOfTen(uint32_t exponent) {
  uint64_t v = 1;
  for (uint32_t i = 0; i < exponent; ++i)
    v *= 10;
  return v;
}

Wide Gcd(Wide a, Wide b) {
  return GreatestCommonDivisor(a, b);
}

// The largest divisor of `value` (a product of twos and fives, as every power of ten's divisor
// is) that fits 32 bits.
uint64_t LargestFittingDivisor(uint64_t value) {
  uint32_t twos = 0;
  uint32_t fives = 0;
  for (uint64_t v = value; v % 2 == 0; v /= 2)
    ++twos;
  for (uint64_t v = value; v % 5 == 0; v /= 5)
    ++fives;
  uint64_t best = 1;
  uint64_t two_power = 1;
  for (uint32_t a = 0; a <= twos && two_power <= UINT32_MAX; ++a, two_power *= 2) {
    uint64_t candidate = two_power;
    for (uint32_t b = 0; b <= fives && candidate <= UINT32_MAX; ++b, candidate *= 5) {
      if (candidate > best) best = candidate;
    }
  }
  return best;
}

}  // namespace

Timebase::DurationFault Timebase::ParseDuration(std::string_view text, Duration& duration,
                                                std::string& unit) {
  TextDuration::Value value;
  const TextDuration::Fault fault = TextDuration::Parse(text, false, value);
  unit = TextCase::Lower(value.unit);
  switch (fault) {
    case TextDuration::Fault::kNone:
      break;
    case TextDuration::Fault::kNoNumber:
      return DurationFault::kNoNumber;
    case TextDuration::Fault::kNoUnit:
      return DurationFault::kNoUnit;
    case TextDuration::Fault::kUnknownUnit:
      return DurationFault::kUnknownUnit;
  }
  if (value.digits.empty()) return DurationFault::kNotPositive;
  // Trailing zeros of the fraction say nothing: 2.50 ns is 25 x 10^-10 s.
  std::string& digits = value.digits;
  while (value.fraction > 0 && digits.back() == '0') {
    digits.pop_back();
    --value.fraction;
    --value.places;
  }
  uint64_t multiplier = 0;
  if (!TextNumbers::ParseUnsigned(digits, UINT32_MAX, multiplier) || value.places > kMaxExponent)
    return DurationFault::kTooLong;
  duration.multiplier = multiplier;
  duration.exponent = value.places;
  return DurationFault::kNone;
}

std::string Timebase::Describe(DurationFault fault, const std::string& shown_unit) {
  switch (fault) {
    case DurationFault::kNone:
      break;
    case DurationFault::kNoNumber:
      return "no number before the unit";
    case DurationFault::kNoUnit:
      return "no unit (s, ms, us, ns, ps or fs)";
    case DurationFault::kUnknownUnit:
      return "unknown unit " + shown_unit + " (s, ms, us, ns, ps or fs)";
    case DurationFault::kNotPositive:
      return "the number must be positive";
    case DurationFault::kTooLong:
      return "more digits than a time unit holds (up to 4294967295 and 18 decimal places of a "
             "second)";
  }
  return "";
}

bool Timebase::HasOwnRate(const Duration& unit) {
  const uint64_t per_second = PowerOfTen(unit.exponent);
  return per_second % unit.multiplier == 0 && per_second / unit.multiplier <= UINT32_MAX;
}

Timebase::Rate Timebase::ChooseRate(const Duration& unit, const std::string& what,
                                    uint64_t time_step) {
  const uint64_t per_second = PowerOfTen(unit.exponent);
  if (HasOwnRate(unit)) return {static_cast<uint32_t>(per_second / unit.multiplier), ""};
  // One unit is multiplier / 10^exponent s. At rate r a time T lands on T * multiplier * r /
  // 10^exponent, a whole sample for every multiple of the step g when multiplier * g * r is a
  // multiple of 10^exponent: r = 10^exponent / gcd(multiplier * g, 10^exponent) is the least
  // such rate, and every finer one is a multiple of it.
  const std::string why = what + " gives no whole 32-bit rate in Hz";
  if (time_step != 0) {
    const uint64_t exact = per_second / static_cast<uint64_t>(Gcd(Wide{unit.multiplier} * time_step,
                                                                  Wide{per_second}));
    if (exact <= UINT32_MAX) {
      return {static_cast<uint32_t>(exact),
              why + "; read at " + std::to_string(exact) +
                  " Hz, where every timestamp of the dump is a sample"};
    }
  }
  // A whole number of samples per unit: the finest such rate, or a divisor of it.
  const uint64_t whole =
      per_second / static_cast<uint64_t>(Gcd(Wide{unit.multiplier}, Wide{per_second}));
  if (whole <= UINT32_MAX) {
    return {static_cast<uint32_t>(whole),
            why + "; read at " + std::to_string(whole) +
                " Hz, where every time unit is a whole number of samples"};
  }
  const uint64_t rate = LargestFittingDivisor(whole);
  return {static_cast<uint32_t>(rate),
          why + "; read at " + std::to_string(rate) +
              " Hz, the finest 32-bit rate that divides its own (times between samples go to the "
              "nearest)"};
}

Timebase::Timebase(const Duration& unit, uint32_t rate_hz) {
  // time T is T * multiplier / 10^exponent s, sample round(that * rate).
  const Wide numerator = Wide{unit.multiplier} * rate_hz;
  const Wide denominator = PowerOfTen(unit.exponent);
  const Wide divisor = Gcd(numerator, denominator);
  numerator_ = numerator / divisor;
  denominator_ = denominator / divisor;
}

bool Timebase::Scaled(uint64_t time, uint64_t& sample) const {
  // numerator_ is below 2^64 and denominator_ at most 10^18, so the product fits 128 bits.
  const Wide scaled = (Wide{time} * numerator_ + denominator_ / 2) / denominator_;
  if (scaled >= UINT64_MAX) return false;
  sample = static_cast<uint64_t>(scaled);
  return true;
}
