#pragma once

#include <cstdint>
#include <string>

#include "AnalyzerResults.h"
#include "AnalyzerSettings.h"
#include "AnalyzerTypes.h"
#include "host/CaptureData.h"

// analyzer-host's --svg and --window: the picture of an analysed capture, written to a file.
class SvgExport {
 public:
  // Checks the syntax of a --window value; throws AppError (usage) naming what is wrong.
  static void CheckWindow(const std::string& window);

  // Writes the picture of `capture` with the bubbles of `results` (none when null) to `path`.
  // `window` is the --window value, or empty for the span of the first frames. The channels,
  // their labels and the title line come from `settings`. Throws AppError: usage for a window
  // that does not fit the capture, failure for a file that cannot be written.
  static void Write(const std::string& path, const std::string& window,
                    const host::CaptureData& capture, AnalyzerResults* results,
                    const AnalyzerSettings& settings, const std::string& analyzer_name,
                    DisplayBase radix, uint32_t sample_rate_hz, uint64_t trigger_sample);
};
