#pragma once

#include <cstdint>
#include <cstring>

#include "Frame.h"

// How the results store a frame: a tag byte, then only what the frame before it does not predict.
// Compiled into every module, as AnalyzerResults::AddFrame encodes with it; the host library
// decodes. Part of the plug-in layout (AnalyzerLayout.h): a change to it needs a new version.
//
// Frames are kept in blocks of kBlockFrames. The first frame of a block is predicted from a frame
// that starts and ends at its own start, with every other field 0, so that a block decodes from its
// start without anything before it. After that each frame is predicted from the one before:
//   start   at the previous end (frames back to back, the usual case), or one sample after it;
//           else the difference to the previous end, zigzagged, as a varint; else 8 raw bytes;
//   end     the previous frame's length (end - start); else the length as a varint; else the end
//           as 8 raw bytes (a frame that ends before it starts, or a huge one);
//   value   the previous value plus 1 (a counter), or the previous value; else the difference,
//           zigzagged, as a varint; else 8 raw bytes;
//   second_value, and type with flags: the previous ones; else the difference as a varint, and
//           the two bytes.
// A varint (LEB128: 7 bits a byte, low first, the top bit set on all but the last byte) is used
// only while it is at most 8 bytes long, so a frame takes at most kMaxFrameBytes: 1 + 8 + 8 + 8 +
// 10 + 2, below the 40 bytes of the record even with the block index added. Reserved bytes are not
// kept: they are always zero.
namespace frame_code {

enum : uint32_t {
  kBlockFrames = 64,
  kMaxFrameBytes = 37,
};

// The tag's fields.
enum : uint8_t {
  kStartAtLastEnd = 0,
  kStartAfterLastEnd = 1,
  kStartVarint = 2,
  kStartRaw = 3,
  kStartMask = 3,

  kLengthAsLast = 0 << 2,
  kLengthVarint = 1 << 2,
  kEndRaw = 2 << 2,
  kEndMask = 3 << 2,

  kValueNext = 0 << 4,
  kValueVarint = 1 << 4,
  kValueRaw = 2 << 4,
  kValueAsLast = 3 << 4,
  kValueMask = 3 << 4,

  kSecondChanged = 1 << 6,
  kKindChanged = 1 << 7,
};

// Varints below this take at most 8 bytes, no more than the raw value.
constexpr uint64_t kVarintLimit = uint64_t{1} << 56;

// A signed difference (a wrapped unsigned one) with small magnitudes mapped to small numbers:
// 0, -1, 1, -2, ... to 0, 1, 2, 3, ...
inline uint64_t ZigZag(uint64_t difference) {
  return (difference << 1) ^ (0 - (difference >> 63));
}
inline uint64_t UnZigZag(uint64_t code) {
  return (code >> 1) ^ (0 - (code & 1));
}

inline unsigned char* PutVarint(unsigned char* out, uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<unsigned char>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<unsigned char>(value);
  return out;
}

inline unsigned char* PutRaw(unsigned char* out, uint64_t value) {
  std::memcpy(out, &value, sizeof value);
  return out + sizeof value;
}

// Writes `frame` at `out` as predicted from `last`, makes it the new `last` and returns the end of
// what it wrote (at most kMaxFrameBytes).
inline unsigned char* EncodeFrame(unsigned char* out, const Frame& frame, Frame& last) {
  unsigned char* const tag = out++;
  unsigned code;

  const uint64_t step = frame.start_sample - last.end_sample;
  if (step <= 1) {
    code = step == 0 ? kStartAtLastEnd : kStartAfterLastEnd;
  } else if (ZigZag(step) < kVarintLimit) {
    code = kStartVarint;
    out = PutVarint(out, ZigZag(step));
  } else {
    code = kStartRaw;
    out = PutRaw(out, frame.start_sample);
  }

  const uint64_t length = frame.end_sample - frame.start_sample;
  if (length != last.end_sample - last.start_sample) {
    if (length < kVarintLimit) {
      code |= kLengthVarint;
      out = PutVarint(out, length);
    } else {
      code |= kEndRaw;
      out = PutRaw(out, frame.end_sample);
    }
  }

  const uint64_t change = frame.value - last.value;
  if (change == 0) {
    code |= kValueAsLast;
  } else if (change != 1) {
    if (ZigZag(change) < kVarintLimit) {
      code |= kValueVarint;
      out = PutVarint(out, ZigZag(change));
    } else {
      code |= kValueRaw;
      out = PutRaw(out, frame.value);
    }
  }

  if (frame.second_value != last.second_value) {
    code |= kSecondChanged;
    out = PutVarint(out, ZigZag(frame.second_value - last.second_value));
  }
  if (frame.type != last.type || frame.flags != last.flags) {
    code |= kKindChanged;
    *out++ = frame.type;
    *out++ = frame.flags;
  }
  *tag = static_cast<unsigned char>(code);

  last.start_sample = frame.start_sample;
  last.end_sample = frame.end_sample;
  last.value = frame.value;
  last.second_value = frame.second_value;
  last.type = frame.type;
  last.flags = frame.flags;
  return out;
}

}  // namespace frame_code
