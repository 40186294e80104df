#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SvgWindow.h"

// One mark of the time axis: where it is (pixels from the left of the plot) and its text.
struct SvgTick {
  double x = 0;
  std::string label;
};

// The time axis of a picture: marks at round times from the trigger.
class SvgTimeAxis {
 public:
  // Marks for `window` drawn over `width` pixels, at the multiples of one round step (1, 2 or
  // 5 times a power of ten) of the time from the trigger, the smallest step that keeps the marks
  // at least kMinSpacing pixels apart and their labels (at `font_size` pixels) from touching.
  // Times are in seconds with an SI prefix shared by all labels ("0 ms", "1.5 ms", "-200 ns");
  // with a rate of 0 they are whole sample counts from the trigger.
  static std::vector<SvgTick> Ticks(const SampleRange& window, uint64_t trigger_sample,
                                    uint32_t sample_rate_hz, double width, double font_size);

  // The label of the time m * digit * 10^exponent seconds shown in units of 10^unit_exponent
  // seconds (unit_exponent 0, -3, -6, -9 or -12), e.g. (3, 5, -4, -3) gives "1.5 ms". With
  // `in_samples` the unit is left out and unit_exponent must be 0.
  static std::string Label(int64_t m, int digit, int exponent, int unit_exponent, bool in_samples);

  static constexpr double kMinSpacing = 80;
};
