#pragma once

#include <cstdint>
#include <vector>

#include "SimulationChannelDescriptor.h"

struct SimulationChannelDescriptor::Impl {
  Channel channel;
  uint32_t sample_rate = 0;
  BitState initial_level = kBitLow;
  BitState level = kBitLow;
  uint64_t current_sample = 0;
  std::vector<uint64_t> transitions;  // recorded since the host last took them
};
