#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Analyzer.h"
#include "AnalyzerResults.h"
#include "BuiltModule.h"
#include "Channel.h"
#include "Steps.h"
#include "host/AnalyzerDriver.h"
#include "host/CaptureData.h"

// Helpers for the stress tests: the built module loaded by path, deterministic waves, a capture
// that grows on a writer thread of its own, and the frames a complete run gives as the reference
// every interrupted or concurrently read run is held against.
namespace edgetally_stress {

// The built module and its inputs, and the frames of a run as steps (tests/support).
using edgetally_test::kClock;
using edgetally_test::kDevice;
using edgetally_test::kReset;
using edgetally_test::Module;
using edgetally_test::Step;
using edgetally_test::StepOf;
using edgetally_test::StepsOf;

// A small deterministic generator (splitmix64), one per thread.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [0, bound); bound > 0.
  uint64_t Below(uint64_t bound) { return Next() % bound; }
  // The same for an index into a container.
  size_t Index(size_t bound) { return static_cast<size_t>(Next() % bound); }

 private:
  uint64_t state_;
};

// Two lines, clock (kClock) and reset (kReset), both low at sample 0, with pseudo-random gaps
// between their transitions: the clock's average `clock_gap` samples, the reset's `reset_gap`.
// Transitions of both lines fall on one sample now and then.
struct Wave {
  uint64_t length = 0;
  std::vector<uint64_t> clock;
  std::vector<uint64_t> reset;
};
Wave MakeWave(uint64_t length, uint32_t clock_gap, uint32_t reset_gap, uint64_t seed);

// The wave as a finished capture.
std::shared_ptr<host::CaptureData> FinishedCapture(const Wave& wave);

// What a user picks in the dialog; the reset line is used when `with_reset`.
struct Choices {
  std::string name;
  bool with_reset = false;
  int count_edge = 0;      // 0 rising, 1 falling
  int reset_polarity = 0;  // 0 low, 1 high
  int32_t prescaler = 1;
};
// The settings choices the stress tests cycle through: both loops, both edges, both levels.
const std::vector<Choices>& AllChoices();
// Sets the analyzer's widgets and confirms the dialog; fails the test if it is refused.
void Configure(Analyzer& analyzer, const Choices& choices);

// The frames of a run of the module over the finished wave, to its end.
std::vector<Step> ReferenceSteps(const Wave& wave, const Choices& choices);

// Success when `steps` is the start of `reference`; otherwise names the first difference.
::testing::AssertionResult IsPrefixOf(const std::vector<Step>& steps,
                                      const std::vector<Step>& reference);

// A capture of `wave` that grows while it lives: a writer thread appends the transitions in
// chunks of pseudo-random length, publishing each, with short pseudo-random pauses between
// them (`pace_us` on average), and finishes the capture at the wave's length. The wave must
// outlive the capture.
class LiveCapture {
 public:
  LiveCapture(const Wave& wave, uint64_t seed, uint32_t pace_us, uint64_t chunk_samples);
  // Stops the writer where it is (the capture stays unfinished unless it was done).
  ~LiveCapture();

  std::shared_ptr<const host::CaptureData> Capture() const { return capture_; }
  bool Finished() const { return capture_->IsFinished(); }

  // Holds the writer between two chunks and returns once it holds; Resume lets it go on.
  void Pause();
  void Resume();
  // Blocks until the writer has finished the capture.
  void WaitUntilFinished();

  LiveCapture(const LiveCapture&) = delete;
  LiveCapture& operator=(const LiveCapture&) = delete;

 private:
  void Write(uint64_t seed);

  const Wave& wave_;
  const uint32_t pace_us_;
  const uint64_t chunk_samples_;
  std::shared_ptr<host::CaptureData> capture_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool pause_ = false;
  bool holding_ = false;
  bool quit_ = false;
  bool done_ = false;
  std::thread writer_;
};

// Waits until the run has reported progress and then not moved for `quiet_ms` (the worker is
// then most likely waiting in a cursor for data), at most `limit_ms` in all.
void WaitUntilStalled(const host::AnalyzerDriver& driver, uint32_t quiet_ms, uint32_t limit_ms);

// The kill moments the tests pick from at random: at once, after some spinning, after a sleep,
// or with the writer held until the worker waits for data.
enum class Moment { kAtOnce, kSpin, kSleep, kWhileWaiting };
inline constexpr int kMomentCount = 4;
// Lets time pass as `moment` says; for kWhileWaiting the capture is paused (and left paused).
void LetTimePass(Moment moment, Random& random, LiveCapture& capture,
                 const host::AnalyzerDriver& driver);

}  // namespace edgetally_stress
