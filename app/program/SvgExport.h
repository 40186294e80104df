#pragma once

#include <cstdint>
#include <string>

#include "FinishedRun.h"

class OutputFile;

// analyzer-host's --svg and --window: the picture of an analysed capture, written to a file; and
// --measure, which reads a window in the same syntax.
class SvgExport {
 public:
  // Checks the syntax of a --window value (or of `option`'s, which takes the same syntax); throws
  // AppError (usage) naming what is wrong.
  static void CheckWindow(const std::string& window, const char* option = "--window");
  // Checks, before the capture is read, that the window can hold a sample of a capture at this
  // rate and trigger (it does not lie wholly before the capture's start, and a window in
  // seconds has a rate); throws AppError (usage) when it cannot.
  static void CheckWindowFits(const std::string& window, uint32_t sample_rate_hz,
                              uint64_t trigger_sample, const char* option = "--window");

  // Writes the picture of the run's capture with the bubbles of its results (none when null) to
  // `out`. `window` is the --window value, or empty for the span of the first frames. Throws
  // AppError: usage for a window that does not fit the capture, failure for a file that cannot
  // be written.
  static void Write(OutputFile& out, const std::string& window, const FinishedRun& run);

  // --measure: the Measurement of `window` over the channels the settings use, as one line.
  // Throws AppError (usage) for a window that holds no sample of the capture.
  static std::string Measure(const std::string& window, const FinishedRun& run);
};
