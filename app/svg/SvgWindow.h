#pragma once

#include <cstdint>
#include <string>

// The part of a capture a picture shows: samples [start, end).
struct SampleRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const SampleRange& other) const {
    return start == other.start && end == other.end;
  }
};

// A window as the user writes it, "START:END":
//   in samples, whole numbers: "1000:5000" (the end is not drawn);
//   or in seconds from the trigger, with a unit s, ms, us (or µs), ns, ps or fs in any case, as
//   TextDuration reads them: "2ms:5ms", "-1.5us:3us". A number without a unit beside one with a
//   unit takes that unit ("0:1s", "2:5ms").
// Either side may be left out for the start or the end of the capture (":", "1000:").
class SvgWindow {
 public:
  // Throws std::invalid_argument with one sentence for the user naming what is wrong.
  static SvgWindow Parse(const std::string& text);

  // The samples the window covers in a capture of `length` samples at `sample_rate_hz` whose
  // trigger is at `trigger_sample`: every sample whose time span meets the window, cut to the
  // capture. Throws std::invalid_argument when the window is in seconds and the rate is 0, or
  // when no sample of the capture is left.
  SampleRange Resolve(uint32_t sample_rate_hz, uint64_t trigger_sample, uint64_t length) const;

  const std::string& Text() const { return text_; }

 private:
  enum class Kind { kOpen, kSamples, kSeconds };

  struct Bound {
    Kind kind = Kind::kOpen;
    bool negative = false;
    std::string digits;    // the number's digits without a decimal point or leading zeros
    uint32_t scale = 0;    // the value is digits / 10^scale seconds (fraction digits + unit)
    uint64_t samples = 0;  // for kSamples
  };

  static Bound ParseBound(const std::string& text, const std::string& whole);
  static bool Less(const Bound& a, const Bound& b);
  // The bound as a sample, rounded down (`round_up` false) or up; saturated to 0 and 2^64-1.
  static uint64_t ToSample(const Bound& bound, uint32_t sample_rate_hz, uint64_t trigger_sample,
                           bool round_up);

  std::string text_;
  Bound start_;
  Bound end_;
};
