#pragma once

#include <cstdint>

namespace host_detail {

// The bisection over one channel's transitions, which lie in ascending sample order: the first
// index in [low, high) whose transition lies past `sample`, or `high` when none does.
// `transition_at(i)` reads transition i. Inline, for the cursors' moves.
template <typename TransitionAt>
inline uint64_t FirstTransitionPast(uint64_t low, uint64_t high, uint64_t sample,
                                    TransitionAt transition_at) {
  while (low < high) {
    const uint64_t mid = low + (high - low) / 2;
    if (transition_at(mid) <= sample)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

}  // namespace host_detail
