#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "AllocationCounter.h"
#include "CaptureError.h"
#include "CaptureSink.h"
#include "VcdReader.h"

// The VCD reader's memory under hostile input: whatever it is fed, it must hold no more than a
// bounded amount beyond its input's chunks, and end in a capture or one error.

namespace {

class DiscardingSink : public CaptureSink {
 public:
  void Begin(const Header&) override {}
  void Transitions(const Transition*, size_t) override {}
  void Publish(uint64_t) override {}
  void End(uint64_t) override {}
  void Warning(uint64_t, const std::string&) override {}
};

constexpr size_t kChunk = size_t{1} << 16;
constexpr size_t kMiB = size_t{1} << 20;

// Feeds `head`, then `repeat` `times` over, then `tail`, in 64 KiB chunks, and returns the most
// the reading held at once.
size_t PeakOfReading(const std::string& head, const std::string& repeat, size_t times,
                     const std::string& tail) {
  DiscardingSink sink;
  VcdReader reader(sink, VcdReader::Options{});
  std::string chunk;
  chunk.reserve(kChunk + repeat.size());
  AllocationCounter::ResetPeak();
  try {
    reader.Feed(head.data(), head.size());
    for (size_t i = 0; i < times; ++i) {
      chunk += repeat;
      if (chunk.size() >= kChunk || i + 1 == times) {
        reader.Feed(chunk.data(), chunk.size());
        chunk.clear();
      }
    }
    reader.Feed(tail.data(), tail.size());
    reader.Finish();
  } catch (const CaptureError&) {
    // One clear error is as good an end as a capture here.
  }
  return AllocationCounter::PeakSinceReset();
}

const std::string kHead =
    "$timescale 1 us $end\n$var wire 1 ! clk $end\n$enddefinitions $end\n#0\n0!\n";

TEST(VcdReaderMemory, AHundredMegabyteLineOfGarbageIsRefusedWithinAFewMegabytes) {
  EXPECT_LT(PeakOfReading(kHead, std::string(4096, 'g'), 25600, "\n"), 4 * kMiB);
}

TEST(VcdReaderMemory, AHundredMegabyteCommentIsSkippedWithinAFewMegabytes) {
  EXPECT_LT(PeakOfReading(kHead + "$comment\n", "some words of a comment\n", 4400000, "$end\n#1\n"),
            4 * kMiB);
}

// Every channel's name is its reference, or its scope path where several scopes hold the same
// reference: memory could grow with the number of scopes times the number of signals (a reader
// that kept every full path took 540 MB for this 130 KB input, tens of gigabytes for a 1 MB one).
TEST(VcdReaderMemory, DeepScopesTimesManySignalsStayWithinABound) {
  std::string head = "$timescale 1 us $end\n";
  for (int i = 0; i < 400; ++i)
    head += "$scope module " + std::string(100, 's') + std::to_string(i) + " $end\n";
  EXPECT_LT(
      PeakOfReading(head, "$var wire 1 ! x $end\n", 4000, "$enddefinitions $end\n#0\n1!\n#1\n"),
      64 * kMiB);
}

// The same with scope paths short enough to be names, each one needed: 4000 names of 3.5 KB.
TEST(VcdReaderMemory, ManyLongScopePathsStayWithinABound) {
  std::string head = "$timescale 1 us $end\n";
  for (int i = 0; i < 35; ++i)
    head += "$scope module " + std::string(90, 's') + std::to_string(i) + " $end\n";
  EXPECT_LT(
      PeakOfReading(head, "$var wire 1 ! x $end\n", 4000, "$enddefinitions $end\n#0\n1!\n#1\n"),
      64 * kMiB);
}

}  // namespace
