#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "Frame.h"

namespace {

template <typename T>
T ReadAt(const unsigned char* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// 32-bit Windows aligns 64-bit fields to 8 bytes, as the 64-bit targets do; the record is the
// same 40 bytes everywhere, and the fields land where a host of any build reads them.
TEST(FrameOnWindows, FieldsLieAtTheirFixedOffsets) {
  EXPECT_EQ(sizeof(Frame), 40u);
  EXPECT_EQ(alignof(Frame), 8u);

  Frame frame;
  frame.start_sample = 0x0102030405060708u;
  frame.end_sample = 0x1112131415161718u;
  frame.value = 0x2122232425262728u;
  frame.second_value = 0x3132333435363738u;
  frame.type = 0x41;
  frame.flags = 0x42;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&frame);
  EXPECT_EQ(ReadAt<uint64_t>(bytes, 0), 0x0102030405060708u);
  EXPECT_EQ(ReadAt<uint64_t>(bytes, 8), 0x1112131415161718u);
  EXPECT_EQ(ReadAt<uint64_t>(bytes, 16), 0x2122232425262728u);
  EXPECT_EQ(ReadAt<uint64_t>(bytes, 24), 0x3132333435363738u);
  EXPECT_EQ(bytes[32], 0x41);
  EXPECT_EQ(bytes[33], 0x42);
  for (size_t i = 34; i < 40; ++i)
    EXPECT_EQ(bytes[i], 0) << "reserved byte " << i;
}

// The constructor runs in Analyzer.dll: it must agree with this side on the record's size,
// clearing all 40 bytes and not one more.
TEST(FrameOnWindows, ConstructorInTheHostLibraryClearsExactlyTheRecord) {
  alignas(Frame) unsigned char storage[48];
  std::memset(storage, 0xA5, sizeof storage);
  Frame* frame = new (storage) Frame();
  for (size_t i = 0; i < 40; ++i)
    EXPECT_EQ(storage[i], 0) << "byte " << i;
  for (size_t i = 40; i < sizeof storage; ++i)
    EXPECT_EQ(storage[i], 0xA5) << "byte " << i;
  frame->~Frame();
}

}  // namespace
