/*
 * Builds deterministic two-line waves, replays them as finished or growing captures, and times how
 * long a run is left alone before a test interrupts it. A wave goes through an analyzer once as a
 * finished capture to give reference frames, and then through a writer thread that publishes it
 * chunk by chunk while analyzers read. The test thread and the writer meet only between chunks,
 * through four flags under one mutex and one condition variable. A paused writer has to be resumed
 * before anyone waits for the capture to finish.
 */
#include "StressSupport.h"

#include <algorithm>
#include <chrono>

#include "AnalyzerSettingInterfaceChannel.h"
#include "AnalyzerSettingInterfaceInteger.h"
#include "AnalyzerSettingInterfaceNumberList.h"
#include "host/SettingsAccess.h"

namespace edgetally_stress {

uint64_t Random::Next() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

namespace {

std::vector<uint64_t> Transitions(uint64_t length, uint32_t gap, Random& random) {
  std::vector<uint64_t> samples;
  uint64_t at = 0;
  for (;;) {
    // The step lies in 1 to 2 * gap - 1, so positions strictly increase and average `gap` apart: a
    // gap of 6 gives steps of 1 to 11. A gap of 0 would wrap the bound, so it must be at least 1.
    at += 1 + random.Below(2 * uint64_t{gap} - 1);
    if (at >= length) return samples;
    samples.push_back(at);
  }
}

}  // namespace

Wave MakeWave(uint64_t length, uint32_t clock_gap, uint32_t reset_gap, uint64_t seed) {
  Random random(seed);
  Wave wave;
  wave.length = length;
  // Both lines draw from one generator, so swapping these two calls would change both for the same
  // seed.
  wave.clock = Transitions(length, clock_gap, random);
  wave.reset = Transitions(length, reset_gap, random);
  return wave;
}

std::shared_ptr<host::CaptureData> FinishedCapture(const Wave& wave) {
  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(kClock, kBitLow, "clock");
  capture->AddChannel(kReset, kBitLow, "reset");
  for (uint64_t sample : wave.clock)
    capture->AppendTransition(0, sample);
  for (uint64_t sample : wave.reset)
    capture->AppendTransition(1, sample);
  capture->Finish(wave.length);
  return capture;
}

const std::vector<Choices>& AllChoices() {
  // Tests keep their reference frames by position in this list, so its order must not change
  // during a run.
  static const std::vector<Choices> choices = {
      {"PlainRising", false, 0, 0, 1},
      {"PlainFalling", false, 1, 0, 1},
      {"ResetLowPrescaler3", true, 0, 0, 3},
      {"ResetHighFalling", true, 1, 1, 1},
  };
  return choices;
}

// The widgets are found by position, hence the count and type checks before use. A failed ASSERT
// leaves only this function, so callers must check for failure themselves.
void Configure(Analyzer& analyzer, const Choices& choices) {
  AnalyzerSettings* settings = host::AnalyzerDriver(analyzer).GetSettings();
  ASSERT_NE(settings, nullptr);
  const std::vector<AnalyzerSettingInterface*> widgets = host::GetInterfaces(*settings);
  ASSERT_EQ(widgets.size(), 5u);
  auto* clock = dynamic_cast<AnalyzerSettingInterfaceChannel*>(widgets[0]);
  auto* reset = dynamic_cast<AnalyzerSettingInterfaceChannel*>(widgets[1]);
  auto* edge = dynamic_cast<AnalyzerSettingInterfaceNumberList*>(widgets[2]);
  auto* polarity = dynamic_cast<AnalyzerSettingInterfaceNumberList*>(widgets[3]);
  auto* prescaler = dynamic_cast<AnalyzerSettingInterfaceInteger*>(widgets[4]);
  ASSERT_TRUE(clock && reset && edge && polarity && prescaler);
  clock->SetChannel(kClock);
  // Unassigning explicitly matters when an analyzer is reused: the reset line of an earlier run
  // would otherwise stay selected.
  reset->SetChannel(choices.with_reset ? kReset : kUnassignedChannel);
  edge->SetNumber(choices.count_edge);
  polarity->SetNumber(choices.reset_polarity);
  prescaler->SetInteger(choices.prescaler);
  ASSERT_TRUE(settings->ApplyInterfaceValues()) << host::GetErrorText(*settings);
}

std::vector<Step> ReferenceSteps(const Wave& wave, const Choices& choices) {
  host::AnalyzerPtr analyzer = host::MakeAnalyzer(Module());
  if (analyzer == nullptr) {
    ADD_FAILURE() << "the module created no analyzer";
    return {};
  }
  Configure(*analyzer, choices);
  host::AnalyzerDriver driver(*analyzer);
  driver.SetSampleRate(1000000);
  driver.SetCapture(FinishedCapture(wave));
  driver.Start();
  EXPECT_EQ(driver.Wait(), host::RunState::OutOfData) << driver.EndReason();
  std::vector<Step> steps = StepsOf(*driver.GetResults());
  // A near-empty reference would let prefix comparisons pass while proving little.
  EXPECT_GT(steps.size(), 100u) << "the wave is too short to stress anything";
  return steps;
}

::testing::AssertionResult IsPrefixOf(const std::vector<Step>& steps,
                                      const std::vector<Step>& reference) {
  // Checked first so that the loop never indexes past the reference. No frames at all count as a
  // valid prefix.
  if (steps.size() > reference.size())
    return ::testing::AssertionFailure()
           << steps.size() << " frames, more than the " << reference.size() << " of a complete run";
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] != reference[i]) {
      return ::testing::AssertionFailure()
             << "frame " << i << " of " << steps.size() << " is "
             << ::testing::PrintToString(steps[i]) << ", a complete run has "
             << ::testing::PrintToString(reference[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

LiveCapture::LiveCapture(const Wave& wave, uint64_t seed, uint32_t pace_us, uint64_t chunk_samples)
    : wave_(wave),
      pace_us_(pace_us),
      chunk_samples_(chunk_samples),
      capture_(std::make_shared<host::CaptureData>()) {
  capture_->AddChannel(kClock, kBitLow, "clock");
  capture_->AddChannel(kReset, kBitLow, "reset");
  // Started last, once the channels exist and every member the writer touches is constructed.
  writer_ = std::thread(&LiveCapture::Write, this, seed);
}

// The join must precede the destruction of the members. The writer looks at `quit_` only between
// chunks, so this can last one chunk and its sleep.
LiveCapture::~LiveCapture() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void LiveCapture::Pause() {
  std::unique_lock<std::mutex> lock(mutex_);
  pause_ = true;
  // A finished writer never holds, so `done_` must also end the wait.
  changed_.wait(lock, [this] { return holding_ || done_ || quit_; });
}

void LiveCapture::Resume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pause_ = false;
  }
  changed_.notify_all();
}

void LiveCapture::WaitUntilFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Never returns while the writer is held by Pause.
  changed_.wait(lock, [this] { return done_; });
}

void LiveCapture::Write(uint64_t seed) {
  Random random(seed);
  size_t next_clock = 0;
  size_t next_reset = 0;
  uint64_t published = 0;
  while (published < wave_.length) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (pause_ && !quit_) {
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !pause_ || quit_; });
        holding_ = false;
      }
      // Leaves without finishing the capture, so `done_` stays false.
      if (quit_) return;
    }
    const uint64_t chunk = 1 + random.Below(2 * chunk_samples_);
    const uint64_t until = std::min(wave_.length, published + chunk);
    // Transitions before `until` go in ahead of its publication, so readers never see a published
    // range that lacks some. One exactly at `until` belongs to the next chunk.
    while (next_clock < wave_.clock.size() && wave_.clock[next_clock] < until)
      capture_->AppendTransition(0, wave_.clock[next_clock++]);
    while (next_reset < wave_.reset.size() && wave_.reset[next_reset] < until)
      capture_->AppendTransition(1, wave_.reset[next_reset++]);
    // The last chunk is not published separately; Finish covers it.
    if (until == wave_.length) break;
    capture_->Publish(until);
    published = until;
    // Sleeps without the mutex, so Pause and the destructor are not blocked from setting their
    // flags. A pace of 0 must skip this, as Below cannot take 0.
    if (pace_us_ != 0) {
      const uint64_t pause_us = random.Below(2 * uint64_t{pace_us_});
      if (pause_us != 0) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    }
  }
  capture_->Finish(wave_.length);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set after Finish, so whoever wakes on it finds the capture complete.
    done_ = true;
  }
  changed_.notify_all();
}

void WaitUntilStalled(const host::AnalyzerDriver& driver, uint32_t quiet_ms, uint32_t limit_ms) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers both loops. With 2 and 200, it returns after 2 ms without progress, or
  // after 200 ms at the latest.
  const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(limit_ms);
  // First the worker's first frame, where the data holds one, then the quiet.
  while (driver.Progress() == 0 && Clock::now() < limit &&
         driver.State() == host::RunState::Running)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  uint64_t progress = driver.Progress();
  Clock::time_point since = Clock::now();
  while (Clock::now() < limit && driver.State() == host::RunState::Running) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const uint64_t now_progress = driver.Progress();
    if (now_progress != progress) {
      progress = now_progress;
      // Any progress restarts the quiet period.
      since = Clock::now();
    } else if (Clock::now() - since >= std::chrono::milliseconds(quiet_ms)) {
      return;
    }
  }
}

void LetTimePass(Moment moment, Random& random, LiveCapture& capture,
                 const host::AnalyzerDriver& driver) {
  switch (moment) {
    case Moment::kAtOnce:
      return;
    case Moment::kSpin: {
      const uint64_t spins = random.Below(5000);
      for (uint64_t i = 0; i < spins; ++i)
        std::this_thread::yield();
      return;
    }
    case Moment::kSleep:
      std::this_thread::sleep_for(std::chrono::microseconds(random.Below(2000)));
      return;
    case Moment::kWhileWaiting:
      // Paused first, because fresh data would keep the progress moving and the stall might never
      // come.
      capture.Pause();
      WaitUntilStalled(driver, 2, 200);
      return;
  }
}

}  // namespace edgetally_stress
