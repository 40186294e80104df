#pragma once

#include <cstdint>

// The bisections of analyzer-host over things in order (the frames of a view, of a picture).
class Bisection {
 public:
  // The first index in [low, high) at which `reached(index)` holds, or `high` when it holds at
  // none; `reached` must be false up to some index and true from there on. Asks it
  // O(log(high - low)) times.
  template <typename Reached>
  static uint64_t First(uint64_t low, uint64_t high, Reached reached) {
    while (low < high) {
      const uint64_t middle = low + (high - low) / 2;
      if (reached(middle)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return low;
  }
};
