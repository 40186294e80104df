#pragma once

#include <cstddef>
#include <cstdint>

#include <type_traits>

// The host's result record: one analysed step of a capture. 40 bytes with the same field offsets
// on every target (32-bit ones included), so that frames can be handed between modules built by
// different compilers. The constructor zeroes every field; frames may be copied as bytes. A plain
// value: [any thread] (the tags are explained in Analyzer.h).
class Frame {
 public:
  // [any thread] Every field 0.
  Frame()
      : start_sample(0), end_sample(0), value(0), second_value(0), type(0), flags(0), reserved{0,
                                                                                               0,
                                                                                               0,
                                                                                               0,
                                                                                               0,
                                                                                               0} {}
  ~Frame() = default;

  uint64_t start_sample;  // first sample of the step
  uint64_t end_sample;    // last sample of the step
  uint64_t value;         // the step's main value
  uint64_t second_value;  // a second value, for analyzers that need one
  uint8_t type;           // analyzer-defined kind of frame
  uint8_t flags;          // analyzer-defined flag bits
  uint8_t reserved[6];    // pads the record to 40 bytes; always zero
};

static_assert(sizeof(Frame) == 40, "Frame must be 40 bytes");
static_assert(std::is_trivially_copyable<Frame>::value, "frames are stored as bytes");
static_assert(alignof(Frame) <= 8, "Frame must not need more than 8-byte alignment");
static_assert(offsetof(Frame, start_sample) == 0, "Frame layout");
static_assert(offsetof(Frame, end_sample) == 8, "Frame layout");
static_assert(offsetof(Frame, value) == 16, "Frame layout");
static_assert(offsetof(Frame, second_value) == 24, "Frame layout");
static_assert(offsetof(Frame, type) == 32, "Frame layout");
static_assert(offsetof(Frame, flags) == 33, "Frame layout");
static_assert(offsetof(Frame, reserved) == 34, "Frame layout");
