#pragma once

#include <cstdint>

#include "AnalyzerExport.h"
#include "AnalyzerTypes.h"

// Static services of the host. All of them are [any thread] (the tags are explained in
// Analyzer.h), never wait, and write at most `size` bytes into `buffer`, always NUL-terminated
// (nothing when size is 0).
class ANALYZER_EXPORT AnalyzerHelpers {
 public:
  // [any thread] Formats value in the given radix with `bits` data bits:
  //   Decimal "300"; Hexadecimal "0x05" (upper-case, zero-padded to (bits+3)/4 digits);
  //   Binary "0b00000101" (zero-padded to bits digits); ASCII the character for 33..126 except
  //   ',' and '"', the hexadecimal text otherwise; AsciiHex "A (0x41)" where ASCII shows a
  //   character, the hexadecimal text otherwise.
  // A value wider than `bits` keeps all its digits ("0x12C" for 300 with 8 bits). No text holds a
  // comma, a quote or a line break. Locale-independent.
  static void GetNumberString(uint64_t value, DisplayBase display_base, uint32_t num_data_bits,
                              char* buffer, uint32_t size);

  // [any thread] Seconds from trigger_sample to sample at sample_rate Hz, negative before the
  // trigger, as an exact decimal rounded to ceil(log10(sample_rate)) fraction digits, enough to
  // tell adjacent samples apart ("0.001500", "-0.25"). A rate of 0 gives "no sample rate".
  // Locale-independent.
  static void GetTimeString(uint64_t sample, uint64_t trigger_sample, uint32_t sample_rate,
                            char* buffer, uint32_t size);

  // [any thread] The simulation sample that covers target_sample of the device:
  // ceil(target_sample * simulation_sample_rate / device_sample_rate), computed exactly and
  // saturated to the largest 64-bit value. A device rate of 0 gives target_sample unchanged.
  static uint64_t AdjustSimulationTargetSample(uint64_t target_sample, uint32_t device_sample_rate,
                                               uint32_t simulation_sample_rate);

  // [any thread] Hands message to the application's assertion handler (by default: standard error)
  // and returns. The text is copied; message may be freed afterwards. A null message is ignored.
  static void Assert(const char* message);
};
