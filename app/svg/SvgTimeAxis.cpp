#include "SvgTimeAxis.h"

#include <algorithm>
#include <cmath>

#include "SvgText.h"

namespace {

// Ticks further from the trigger than this many steps are not drawn: their labels would not be
// exact in 64 bits, and no window that small sits that far out in a real capture.
constexpr long double kMaxMultiple = 1e17L;

const char* UnitName(int unit_exponent) {
  switch (unit_exponent) {
    case 0:
      return "s";
    case -3:
      return "ms";
    case -6:
      return "\xC2\xB5s";
    case -9:
      return "ns";
    default:
      return "ps";
  }
}

long double PowerOfTen(int exponent) {
  return std::pow(10.0L, static_cast<long double>(exponent));
}

}  // namespace

std::string SvgTimeAxis::Label(int64_t m, int digit, int exponent, int unit_exponent,
                               bool in_samples) {
  const uint64_t magnitude = (m < 0 ? 0u - static_cast<uint64_t>(m) : static_cast<uint64_t>(m)) *
                             static_cast<uint64_t>(digit);
  std::string number = std::to_string(magnitude);
  const int shift = exponent - unit_exponent;
  if (magnitude != 0 && shift >= 0) {
    number += std::string(static_cast<size_t>(shift), '0');
  } else if (magnitude != 0) {
    const size_t fraction = static_cast<size_t>(-shift);
    if (number.size() <= fraction) number.insert(0, fraction - number.size() + 1, '0');
    number.insert(number.size() - fraction, ".");
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.') number.pop_back();
  }
  if (magnitude != 0 && m < 0) number.insert(0, "-");
  if (in_samples) return number;
  return number + " " + UnitName(unit_exponent);
}

std::vector<SvgTick> SvgTimeAxis::Ticks(const SampleRange& window, uint64_t trigger_sample,
                                        uint32_t sample_rate_hz, double width, double font_size) {
  std::vector<SvgTick> ticks;
  if (window.end <= window.start || width <= 0) return ticks;
  const bool in_samples = sample_rate_hz == 0;
  const long double rate = in_samples ? 1.0L : static_cast<long double>(sample_rate_hz);
  const long double samples = static_cast<long double>(window.end - window.start);
  // The window's edges in time from the trigger.
  const long double offset =
      static_cast<long double>(window.start) - static_cast<long double>(trigger_sample);
  const long double low = offset / rate;
  const long double high = (offset + samples) / rate;
  const long double span = samples / rate;
  const long double largest = std::max(std::fabs(low), std::fabs(high));

  // Start from the step that gives kMinSpacing pixels and grow it until the labels fit.
  const long double wanted = span * static_cast<long double>(kMinSpacing / width);
  int exponent = static_cast<int>(std::floor(std::log10(wanted)));
  if (in_samples && exponent < 0) exponent = 0;
  constexpr int kDigits[] = {1, 2, 5};
  int digit_index = 0;
  // A step within rounding error of the wanted one is taken as it.
  while (static_cast<long double>(kDigits[digit_index]) * PowerOfTen(exponent) <
         wanted * (1 - 1e-9L)) {
    if (++digit_index == 3) {
      digit_index = 0;
      ++exponent;
    }
  }

  for (int attempt = 0; attempt < 40; ++attempt) {
    const int digit = kDigits[digit_index];
    const long double step = static_cast<long double>(digit) * PowerOfTen(exponent);
    // One SI prefix for the whole axis, from the largest time shown.
    int unit_exponent = 0;
    if (!in_samples) {
      const long double reference = largest > 0 ? largest : step;
      unit_exponent = static_cast<int>(std::floor(std::log10(reference) / 3)) * 3;
      unit_exponent = std::clamp(unit_exponent, -12, 0);
    }
    // Marks on the window's edges count, whatever the rounding.
    const long double first = std::ceil(low / step - 1e-9L);
    const long double last = std::floor(high / step + 1e-9L);
    if (std::fabs(first) > kMaxMultiple || std::fabs(last) > kMaxMultiple) return {};

    ticks.clear();
    double widest = 0;
    for (long double m = first; m <= last; m += 1) {
      SvgTick tick;
      const long double at = (m * step * rate - offset) / samples;
      tick.x = static_cast<double>(at) * width;
      tick.label = Label(static_cast<int64_t>(m), digit, exponent, unit_exponent, in_samples);
      widest = std::max(widest, SvgText::Width(tick.label, font_size));
      ticks.push_back(tick);
    }
    const double spacing = static_cast<double>(step * rate / samples) * width;
    if (widest + font_size * 1.5 <= spacing) return ticks;
    if (++digit_index == 3) {
      digit_index = 0;
      ++exponent;
    }
  }
  return {};
}
