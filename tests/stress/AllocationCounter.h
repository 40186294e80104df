#pragma once

#include <cstddef>

// Counts the bytes held through the global operator new of the program that links it (it
// replaces the global allocation functions), so a test can bound the peak memory of a call.
class AllocationCounter {
 public:
  // Starts a new peak from what is held now.
  static void ResetPeak();
  // The most bytes held at once since the last ResetPeak(), beyond what was held then.
  static size_t PeakSinceReset();
};
