/*
 * Checks that CaptureHandoff carries a capture from a reader to a consumer on another thread
 * unchanged and in order. The reader's side calls Begin, Transitions, Publish and End, while the
 * consumer calls Deliver until it returns true, which happens once the end has been passed on.
 * What arrives is recorded and, in the threaded tests, compared with a sink that got the same
 * capture directly. Handing over does not wait; a reader that wants to stay within the capacity
 * calls WaitForRoom before each step.
 */
#include "CaptureHandoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LogicUnpacker.h"
#include "RecordingSink.h"

namespace {

// Packets of a pattern where every channel changes at its own pace.
std::vector<uint8_t> Pattern(size_t samples) {
  std::vector<uint8_t> bytes(samples);
  // Sample 600, for example, gives 200 ^ 85 ^ 1 = 156; the cast keeps the low eight bits of larger
  // results.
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
    // 200000 is no multiple of 777, so the last of the 258 packets holds 311 bytes, and min keeps
    // it inside the pattern.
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
    // Given to the handoff only. The texts of both sinks are still compared below, so Text must
    // leave warnings out.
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
  // False means only that the capture has not ended, be it after a round or a timeout. The
  // producer cannot reach Finish before the flag is set, so at least one round is certain.
  while (!handoff.Deliver(handed, 1000)) {
    ++rounds;
    took_a_round.store(true);
  }
  producer.join();
  EXPECT_TRUE(handoff.Deliver(handed, 0)) << "stays ended";
  EXPECT_GT(rounds, 0);
  // The streamed message is evaluated only on failure, so front() is not called on an empty list.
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
  // Begin and Publish have arrived, but without End the answer is still false.
  EXPECT_FALSE(handoff.Deliver(sink, 10));
  handoff.End(5);
  EXPECT_TRUE(handoff.Deliver(sink, 10));
  EXPECT_EQ(sink.Text(), "1000 Hz; a=0; none; length 5");
}

// One channel toggling on every sample from `first`, `count` samples: one step of a reader.
void HandStep(CaptureSink& sink, uint64_t first, uint64_t count) {
  std::vector<CaptureSink::Transition> batch;
  for (uint64_t i = 0; i < count; ++i)
    batch.push_back({0, first + i});
  sink.Transitions(batch.data(), batch.size());
  // The published sample is one past the last transition: first 1 and count 100 cover samples 1 to
  // 100, and the next step starts at 101.
  sink.Publish(first + count);
}

TEST(CaptureHandoff, IsFullAtItsCapacityAndDeliversInRoundsSoTheConsumerComesBackSoon) {
  const uint64_t round = CaptureHandoff::kRoundTransitions;
  CaptureHandoff handoff(2 * round);
  handoff.Begin({1000, {{"a", false}}, {}});
  // Steps of a quarter round: eight of them fill it; handing over never waits.
  const uint64_t step = round / 4;
  // Nine steps, one more than the capacity of eight, to show that the handoff accepts them even
  // when full.
  for (uint64_t at = 1; at < 1 + 9 * step; at += step)
    HandStep(handoff, at, step);
  EXPECT_EQ(handoff.Held().transitions, 9 * step);
  EXPECT_EQ(handoff.Held().samples, 1 + 9 * step);
  EXPECT_EQ(handoff.Held().Bytes(), 9 * step * sizeof(CaptureSink::Transition));

  const auto before = std::chrono::steady_clock::now();
  // Nothing is delivered meanwhile on this single thread, so the wait must run its whole 30 ms and
  // fail.
  EXPECT_FALSE(handoff.WaitForRoom(30));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));

  RecordingSink sink;
  EXPECT_FALSE(handoff.Deliver(sink, 0));
  // Four of the nine steps make up a round. The five left are below the capacity of eight, so
  // there is room again at once.
  EXPECT_EQ(handoff.Held().transitions, 5 * step) << "one round, not all that waits";
  EXPECT_EQ(sink.PublishCount(), 4u);
  EXPECT_TRUE(handoff.WaitForRoom(0));
  // A step bigger than a round still goes, alone.
  HandStep(handoff, 1 + 9 * step, 3 * round);
  // Five small steps and the big one wait, 17 quarter rounds. Deliveries of four and one leave the
  // 12 of the big step, which the next call passes on whole.
  while (handoff.Held().transitions > 3 * round)
    handoff.Deliver(sink, 0);
  EXPECT_FALSE(handoff.Deliver(sink, 0));
  EXPECT_EQ(handoff.Held().transitions, 0u);
  EXPECT_EQ(handoff.Held().samples, 0u);
  handoff.End(2 + 9 * step + 3 * round);
  EXPECT_TRUE(handoff.Deliver(sink, 0));
  EXPECT_TRUE(sink.Breaches().empty()) << sink.Breaches().front();
}

TEST(CaptureHandoff, AReaderThatWaitsForRoomStaysWithinTheBoundOfASlowConsumer) {
  constexpr uint64_t kCapacity = 1000;
  constexpr uint64_t kStep = 100;
  constexpr uint64_t kSteps = 300;
  CaptureHandoff handoff(kCapacity);
  std::atomic<uint64_t> most_held{0};
  std::atomic<int> waits_failed{0};
  std::thread producer([&] {
    handoff.Begin({1000, {{"a", false}}, {}});
    for (uint64_t i = 0; i < kSteps; ++i) {
      // Failures are counted here and checked after the join. Room means being below the capacity,
      // so the step that follows may overshoot it by up to 100.
      if (!handoff.WaitForRoom(10000)) ++waits_failed;
      HandStep(handoff, 1 + i * kStep, kStep);
      const uint64_t held = handoff.Held().transitions;
      // A separate load and store is enough because only this thread writes the maximum.
      most_held.store(std::max(most_held.load(), held));
    }
    handoff.End(1 + kSteps * kStep);
  });
  RecordingSink sink;
  while (!handoff.Deliver(sink, 1000))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  producer.join();
  EXPECT_EQ(waits_failed.load(), 0);
  EXPECT_LE(most_held.load(), kCapacity + kStep) << "at most one step past the bound";
  EXPECT_TRUE(sink.Breaches().empty()) << sink.Breaches().front();
  RecordingSink direct;
  direct.Begin({1000, {{"a", false}}, {}});
  for (uint64_t i = 0; i < kSteps; ++i)
    HandStep(direct, 1 + i * kStep, kStep);
  direct.End(1 + kSteps * kStep);
  EXPECT_EQ(sink.Text(), direct.Text());
}

}  // namespace
