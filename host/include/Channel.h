#pragma once

#include <cstdint>

#include "AnalyzerTypes.h"

// One input of one capture device. A plain value: copied, compared, stored in settings strings;
// every call is [any thread] (the tags are explained in Analyzer.h).
class Channel {
 public:
  // [any thread] kUnassignedChannel, or the given input.
  constexpr Channel() = default;
  constexpr Channel(uint64_t device, uint32_t index, ChannelDataType type = kDigitalChannel)
      : device_id(device), channel_index(index), data_type(type) {}

  // [any thread] Equal when device, index and data type are.
  constexpr bool operator==(const Channel& other) const {
    return device_id == other.device_id && channel_index == other.channel_index &&
           data_type == other.data_type;
  }
  constexpr bool operator!=(const Channel& other) const { return !(*this == other); }

  uint64_t device_id = ~uint64_t{0};
  uint32_t channel_index = ~uint32_t{0};
  ChannelDataType data_type = kDigitalChannel;
};

// The channel value that stands for "no channel". A default-constructed Channel equals it.
inline constexpr Channel kUnassignedChannel{~uint64_t{0}, ~uint32_t{0}, kDigitalChannel};
