#pragma once

// The greatest common divisor of two whole numbers of any unsigned type (128-bit ones included),
// 0 only when both are 0: the finest step that two times, or a time and a unit, share.
template <typename Whole>
constexpr Whole GreatestCommonDivisor(Whole a, Whole b) {
  while (b != 0) {
    const Whole r = a % b;
    a = b;
    b = r;
  }
  return a;
}
