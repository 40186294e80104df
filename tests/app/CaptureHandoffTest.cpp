#include "CaptureHandoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LogicUnpacker.h"
#include "RecordingSink.h"

namespace {

// Packets of a pattern where every channel changes at its own pace.
std::vector<uint8_t> Pattern(size_t samples) {
  std::vector<uint8_t> bytes(samples);
  for (size_t i = 0; i < samples; ++i)
    bytes[i] = static_cast<uint8_t>((i / 3) ^ (i / 7) ^ (i >> 9));
  return bytes;
}

std::vector<LogicUnpacker::Channel> Channels() {
  return {{"a", 0}, {"b", 1}, {"c", 4}, {"d", 7}};
}

TEST(CaptureHandoff, DeliversOnAnotherThreadWhatTheReaderGaveInTheSameOrder) {
  const std::vector<uint8_t> pattern = Pattern(200000);
  RecordingSink direct;
  {
    LogicUnpacker unpacker(direct, Channels());
    unpacker.SetSampleRate(1000);
    for (size_t at = 0; at < pattern.size(); at += 777)
      unpacker.Feed(pattern.data() + at, std::min<size_t>(777, pattern.size() - at), 1);
    unpacker.Finish();
  }

  CaptureHandoff handoff;
  // The producer holds back the second half until the consumer has taken a round, so that the
  // capture is delivered while it is still being made, however the threads are scheduled.
  std::atomic<bool> took_a_round{false};
  std::thread producer([&] {
    LogicUnpacker unpacker(handoff, Channels());
    unpacker.SetSampleRate(1000);
    handoff.Warning(3, "a warning before the capture");
    for (size_t at = 0; at < pattern.size(); at += 777) {
      if (at >= pattern.size() / 2) {
        while (!took_a_round.load())
          std::this_thread::yield();
      }
      unpacker.Feed(pattern.data() + at, std::min<size_t>(777, pattern.size() - at), 1);
    }
    unpacker.Finish();
  });
  RecordingSink handed;
  int rounds = 0;
  while (!handoff.Deliver(handed, 1000)) {
    ++rounds;
    took_a_round.store(true);
  }
  producer.join();
  EXPECT_TRUE(handoff.Deliver(handed, 0)) << "stays ended";
  EXPECT_GT(rounds, 0);
  EXPECT_TRUE(handed.Breaches().empty()) << handed.Breaches().front();
  EXPECT_EQ(handed.Text(), direct.Text());
  EXPECT_EQ(handed.Warnings(), std::vector<std::string>{"3: a warning before the capture"});
}

TEST(CaptureHandoff, WaitsNoLongerThanItsTimeoutWhenNothingCame) {
  CaptureHandoff handoff;
  RecordingSink sink;
  EXPECT_FALSE(handoff.Deliver(sink, 10));
  handoff.Begin({1000, {{"a", false}}, {}});
  handoff.Publish(0);
  EXPECT_FALSE(handoff.Deliver(sink, 10));
  handoff.End(5);
  EXPECT_TRUE(handoff.Deliver(sink, 10));
  EXPECT_EQ(sink.Text(), "1000 Hz; a=0; none; length 5");
}

}  // namespace
