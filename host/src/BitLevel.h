#pragma once

#include "AnalyzerTypes.h"

namespace host_detail {

// The other level: what a transition makes of `level`.
inline BitState Flip(BitState level) {
  return level == kBitLow ? kBitHigh : kBitLow;
}

}  // namespace host_detail
