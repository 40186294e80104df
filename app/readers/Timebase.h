#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the times of a dump become samples: its time unit, the sample rate that unit gives or that
// is chosen for it, and the mapping of a time to the nearest sample at that rate.
class Timebase {
 public:
  // A duration as dumps and users write it: multiplier x 10^-exponent seconds ("244 ns" is
  // 244 x 10^-9, "2.5us" is 25 x 10^-7).
  struct Duration {
    uint64_t multiplier = 1;  // 1 to 2^32 - 1
    uint32_t exponent = 9;    // 0 to 18
  };

  enum class DurationFault { kNone, kNoNumber, kNoUnit, kUnknownUnit, kNotPositive, kTooLong };

  // Parses "10ns", "10 ns", "2.5 us", "1 S", "1µs": a positive number (with a fraction, if any)
  // and a unit s, ms, us (µs), ns, ps or fs in any case, as TextDuration reads them. `unit`
  // receives the unit as written, in lower case.
  static DurationFault ParseDuration(std::string_view text, Duration& duration, std::string& unit);
  // Why a text is no duration, in words: "no unit (s, ms, us, ns, ps or fs)". `shown_unit` is the
  // unit as a message may show it (quoted, escaped).
  static std::string Describe(DurationFault fault, const std::string& shown_unit);

  // The rate a dump is read at, with the reason when it is not the unit's own.
  struct Rate {
    uint32_t hz = 0;
    std::string note;  // empty when the unit's own rate is taken
  };

  // Whether one unit is a whole number of Hz that fits 32 bits: the rate is then the unit's own.
  static bool HasOwnRate(const Duration& unit);

  // The rate for a dump of this unit, named `what` in the note ("the timescale 1 ps"). The unit's
  // own rate when it has one. Otherwise the rate at which one sample is the dump's finest time
  // step, so that every timestamp lands on a sample of its own: `time_step` is the greatest
  // common divisor of the dump's timestamps, 0 when it is not known. When that is not known, or
  // gives no 32-bit rate, the finest rate that fits 32 bits and divides the finest whole rate of
  // the unit (4 GHz for 1 ps).
  static Rate ChooseRate(const Duration& unit, const std::string& what, uint64_t time_step);

  // Times in `unit` at `rate_hz` samples per second.
  Timebase(const Duration& unit, uint32_t rate_hz);

  // Every time is its own sample.
  bool Identity() const { return numerator_ == 1 && denominator_ == 1; }

  // The sample nearest to `time` (halves round up). False when it, or the length one past it,
  // does not fit 64 bits.
  bool ToSample(uint64_t time, uint64_t& sample) const {
    if (Identity()) {
      sample = time;
      return time < UINT64_MAX;
    }
    return Scaled(time, sample);
  }

 private:
  bool Scaled(uint64_t time, uint64_t& sample) const;

  // sample = round(time * numerator_ / denominator_), the fraction in lowest terms.
  __extension__ unsigned __int128 numerator_ = 1;
  __extension__ unsigned __int128 denominator_ = 1;
};
