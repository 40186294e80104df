#include "AnalyzerHelpers.h"

#include <limits>
#include <string>

#include "AssertDispatch.h"

namespace {

// Copies text into buffer, cut to fit and always NUL-terminated.
void Put(const std::string& text, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  text.copy(buffer, n);
  buffer[n] = '\0';
}

std::string Digits(uint64_t value, unsigned base_bits, uint32_t min_digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  char reversed[64];
  int n = 0;
  const uint64_t mask = (uint64_t{1} << base_bits) - 1;
  do {
    reversed[n++] = kDigits[value & mask];
    value >>= base_bits;
  } while (value != 0);
  std::string text;
  for (uint32_t i = static_cast<uint32_t>(n); i < min_digits; ++i)
    text += '0';
  while (n > 0)
    text += reversed[--n];
  return text;
}

std::string Hexadecimal(uint64_t value, uint32_t bits) {
  return "0x" + Digits(value, 4, (bits + 3) / 4);
}

bool Printable(uint64_t value) {
  return value >= 33 && value <= 126 && value != ',' && value != '"';
}

}  // namespace

void AnalyzerHelpers::GetNumberString(uint64_t value, DisplayBase display_base,
                                      uint32_t num_data_bits, char* buffer, uint32_t size) {
  const uint32_t bits = num_data_bits > 64 ? 64 : num_data_bits;
  std::string text;
  switch (display_base) {
    case DisplayBase::Binary:
      text = "0b" + Digits(value, 1, bits);
      break;
    case DisplayBase::Hexadecimal:
      text = Hexadecimal(value, bits);
      break;
    case DisplayBase::ASCII:
      text = Printable(value) ? std::string(1, static_cast<char>(value)) : Hexadecimal(value, bits);
      break;
    case DisplayBase::AsciiHex:
      text = Printable(value)
                 ? std::string(1, static_cast<char>(value)) + " (" + Hexadecimal(value, bits) + ")"
                 : Hexadecimal(value, bits);
      break;
    case DisplayBase::Decimal:
    default:
      text = std::to_string(value);
      break;
  }
  Put(text, buffer, size);
}

void AnalyzerHelpers::GetTimeString(uint64_t sample, uint64_t trigger_sample, uint32_t sample_rate,
                                    char* buffer, uint32_t size) {
  if (sample_rate == 0) {
    Put("no sample rate", buffer, size);
    return;
  }
  const bool negative = sample < trigger_sample;
  const uint64_t distance = negative ? trigger_sample - sample : sample - trigger_sample;

  // Fraction digits: the smallest d with 10^d >= rate, so adjacent samples differ in the text.
  uint32_t digits = 0;
  for (uint64_t scale = 1; scale < sample_rate; scale *= 10)
    ++digits;

  // Long division, one decimal digit at a time: remainder stays below the rate, so nothing
  // overflows, and the result is exact up to the final rounding (half up).
  uint64_t whole = distance / sample_rate;
  uint64_t remainder = distance % sample_rate;
  std::string fraction(digits, '0');
  for (uint32_t i = 0; i < digits; ++i) {
    remainder *= 10;
    fraction[i] = static_cast<char>('0' + remainder / sample_rate);
    remainder %= sample_rate;
  }
  if (remainder * 2 >= sample_rate) {
    int i = static_cast<int>(digits) - 1;
    for (; i >= 0 && fraction[i] == '9'; --i)
      fraction[i] = '0';
    if (i >= 0)
      ++fraction[i];
    else
      ++whole;
  }
  std::string text;
  if (negative && (whole != 0 || fraction.find_first_not_of('0') != std::string::npos)) text = "-";
  text += std::to_string(whole);
  if (digits > 0) text += "." + fraction;
  Put(text, buffer, size);
}

uint64_t AnalyzerHelpers::AdjustSimulationTargetSample(uint64_t target_sample,
                                                       uint32_t device_sample_rate,
                                                       uint32_t simulation_sample_rate) {
  if (device_sample_rate == 0) return target_sample;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // target * sim / device, rounded up, without a wider integer type: split target into
  // quotient and remainder by the device rate; the remainder's product fits in 64 bits.
  const uint64_t quotient = target_sample / device_sample_rate;
  const uint64_t remainder = target_sample % device_sample_rate;
  const uint64_t part =
      (remainder * simulation_sample_rate + device_sample_rate - 1) / device_sample_rate;
  if (simulation_sample_rate != 0 && quotient > (kMax - part) / simulation_sample_rate) return kMax;
  return quotient * simulation_sample_rate + part;
}

void AnalyzerHelpers::Assert(const char* message) {
  if (message != nullptr) host_detail::DispatchAssert(message);
}
