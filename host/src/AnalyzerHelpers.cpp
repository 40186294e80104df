#include "AnalyzerHelpers.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "AssertDispatch.h"

namespace {

// A short text built in place: every number and time text fits (binary of 64 bits is the
// longest, at 66 characters), so no heap is involved.
class Text {
 public:
  void Add(char c) { data_[size_++] = c; }
  void Add(const char* text) {
    while (*text != '\0')
      Add(*text++);
  }
  // The digits of value in a power-of-two radix, at least min_digits of them.
  void AddDigits(uint64_t value, unsigned base_bits, uint32_t min_digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    char reversed[64];
    uint32_t n = 0;
    const uint64_t mask = (uint64_t{1} << base_bits) - 1;
    do {
      reversed[n++] = kDigits[value & mask];
      value >>= base_bits;
    } while (value != 0);
    for (uint32_t i = n; i < min_digits; ++i)
      Add('0');
    while (n > 0)
      Add(reversed[--n]);
  }
  void AddDecimal(uint64_t value) {
    size_ =
        static_cast<size_t>(std::to_chars(data_ + size_, data_ + sizeof data_, value).ptr - data_);
  }
  void AddHexadecimal(uint64_t value, uint32_t bits) {
    Add("0x");
    AddDigits(value, 4, (bits + 3) / 4);
  }
  // Copies the text into buffer, cut to fit and always NUL-terminated.
  void Put(char* buffer, uint32_t size) const {
    if (buffer == nullptr || size == 0) return;
    const size_t n = size_ < size - 1 ? size_ : size - 1;
    std::memcpy(buffer, data_, n);
    buffer[n] = '\0';
  }

 private:
  char data_[96];
  size_t size_ = 0;
};

bool Printable(uint64_t value) {
  return value >= 33 && value <= 126 && value != ',' && value != '"';
}

}  // namespace

void AnalyzerHelpers::GetNumberString(uint64_t value, DisplayBase display_base,
                                      uint32_t num_data_bits, char* buffer, uint32_t size) {
  // Decimal, the common case, straight into a buffer that takes every 64-bit number.
  constexpr uint32_t kDecimalDigits = 20;
  if (display_base == DisplayBase::Decimal && buffer != nullptr && size > kDecimalDigits) {
    *std::to_chars(buffer, buffer + kDecimalDigits, value).ptr = '\0';
    return;
  }
  const uint32_t bits = num_data_bits > 64 ? 64 : num_data_bits;
  Text text;
  switch (display_base) {
    case DisplayBase::Binary:
      text.Add("0b");
      text.AddDigits(value, 1, bits);
      break;
    case DisplayBase::Hexadecimal:
      text.AddHexadecimal(value, bits);
      break;
    case DisplayBase::ASCII:
      if (Printable(value))
        text.Add(static_cast<char>(value));
      else
        text.AddHexadecimal(value, bits);
      break;
    case DisplayBase::AsciiHex:
      if (Printable(value)) {
        text.Add(static_cast<char>(value));
        text.Add(" (");
        text.AddHexadecimal(value, bits);
        text.Add(')');
      } else {
        text.AddHexadecimal(value, bits);
      }
      break;
    case DisplayBase::Decimal:
    default:
      text.AddDecimal(value);
      break;
  }
  text.Put(buffer, size);
}

void AnalyzerHelpers::GetTimeString(uint64_t sample, uint64_t trigger_sample, uint32_t sample_rate,
                                    char* buffer, uint32_t size) {
  Text text;
  if (sample_rate == 0) {
    text.Add("no sample rate");
    text.Put(buffer, size);
    return;
  }
  const bool negative = sample < trigger_sample;
  const uint64_t distance = negative ? trigger_sample - sample : sample - trigger_sample;

  // Fraction digits: the smallest d with 10^d >= rate, so adjacent samples differ in the text.
  uint32_t digits = 0;
  for (uint64_t scale = 1; scale < sample_rate; scale *= 10)
    ++digits;

  // The fraction never rounds up to a whole second: with 10^digits >= rate, the largest remainder,
  // rate - 1, is at most 10^digits - 10^digits / rate <= 10^digits - 1 units of the last digit,
  // and rounding a number not above 10^digits - 1 to a whole one cannot pass it. So rounding may
  // carry from one fraction digit into the next, never into the seconds.
  const uint64_t whole = distance / sample_rate;
  uint64_t remainder = distance % sample_rate;
  char fraction[10];
  if (digits <= 9) {
    // remainder * 10^digits stays below 2^62: one division gives every fraction digit.
    uint64_t scale = 1;
    for (uint32_t i = 0; i < digits; ++i)
      scale *= 10;
    const uint64_t scaled = remainder * scale;
    uint64_t part = scaled / sample_rate;
    if ((scaled % sample_rate) * 2 >= sample_rate) ++part;  // half up
    for (uint32_t i = digits; i > 0; --i) {
      fraction[i - 1] = static_cast<char>('0' + part % 10);
      part /= 10;
    }
  } else {
    // Long division, one decimal digit at a time: the remainder stays below the rate, so
    // nothing overflows, and the result is exact up to the final rounding (half up).
    for (uint32_t i = 0; i < digits; ++i) {
      remainder *= 10;
      fraction[i] = static_cast<char>('0' + remainder / sample_rate);
      remainder %= sample_rate;
    }
    if (remainder * 2 >= sample_rate) {
      uint32_t i = digits - 1;
      for (; fraction[i] == '9'; --i)
        fraction[i] = '0';
      ++fraction[i];
    }
  }
  bool zero = whole == 0;
  for (uint32_t i = 0; i < digits; ++i)
    zero = zero && fraction[i] == '0';
  if (negative && !zero) text.Add('-');
  text.AddDecimal(whole);
  if (digits > 0) {
    text.Add('.');
    for (uint32_t i = 0; i < digits; ++i)
      text.Add(fraction[i]);
  }
  text.Put(buffer, size);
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
  // Taken first: an analyzer reports right after the call that failed, whose errno says why.
  const int error = errno;
  if (message != nullptr) host_detail::DispatchAssert(message, error);
}
