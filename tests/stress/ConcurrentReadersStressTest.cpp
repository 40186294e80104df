#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AnalyzerHelpers.h"
#include "StressSupport.h"
#include "host/ResultsAccess.h"

namespace edgetally_stress {
namespace {

// What the module must show for a count: the host's formatting of it.
std::string Formatted(uint64_t value, DisplayBase base) {
  char text[128];
  AnalyzerHelpers::GetNumberString(value, base, 8, text, sizeof text);
  return text;
}

// What one reader saw: how much it read and the first thing that was wrong.
struct ReaderReport {
  std::atomic<uint64_t> reads{0};
  uint64_t highest_count = 0;
  std::string fault;
};

// Reads committed frames and their texts until `done`: the newest frame, the first one and one
// at random, each held against the complete run, and now and then a frame past the committed
// ones, which must be refused.
void Read(AnalyzerResults& results, const std::vector<Step>& reference, DisplayBase base,
          uint64_t seed, const std::atomic<bool>& done, ReaderReport& report) {
  Random random(seed);
  auto fail = [&](const std::string& fault) {
    if (report.fault.empty()) report.fault = fault;
  };
  const Channel clock = kClock;
  while (!done.load(std::memory_order_acquire) && report.fault.empty()) {
    const uint64_t count = results.GetNumFrames();
    if (count < report.highest_count) fail("the frame count went back to " + std::to_string(count));
    report.highest_count = count;
    if (count > reference.size()) {
      fail(std::to_string(count) + " frames, more than a complete run has");
      break;
    }
    if (count == 0) {
      std::this_thread::yield();
      continue;
    }
    const uint64_t reads = report.reads.load(std::memory_order_relaxed);
    const uint64_t pick = reads % 3;
    const uint64_t index = pick == 0 ? count - 1 : pick == 1 ? 0 : random.Below(count);
    const Step& wanted = reference[static_cast<size_t>(index)];
    const Frame frame = results.GetFrame(index);
    if (StepOf(frame) != wanted) {
      fail("frame " + std::to_string(index) + " is " + ::testing::PrintToString(StepOf(frame)) +
           ", a complete run has " + ::testing::PrintToString(wanted));
    }
    const std::vector<std::string> expected = {Formatted(wanted.value, base)};
    if (host::MakeBubbleText(results, index, clock, base) != expected)
      fail("the bubble of frame " + std::to_string(index) + " is not " + expected[0]);
    if (host::MakeFrameTableText(results, index, base) != expected)
      fail("the table row of frame " + std::to_string(index) + " is not " + expected[0]);
    if (reads % 64 == 0) {
      try {
        results.GetFrame(count + (uint64_t{1} << 40));
        fail("a frame far past the committed ones was handed out");
      } catch (const std::out_of_range&) {
      }
    }
    report.reads.fetch_add(1, std::memory_order_relaxed);
  }
}

struct ReaderCase {
  Choices choices;
  DisplayBase base;
  bool stopped_midway;  // else the run goes on until the capture is complete and read
};

// Two reader threads read frames and texts throughout runs of the real module over a capture
// that grows while they read, and on for a moment after the run ended. Nothing they read may
// differ from a complete run, and the run's final frames must be a complete run's.
TEST(ConcurrentReaders, TwoThreadsReadFramesAndTextsThroughoutARun) {
  const Wave wave = MakeWave(uint64_t{1} << 18, 6, 400, 0xfeed);
  const std::vector<Choices>& choices = AllChoices();
  std::vector<std::vector<Step>> references;
  for (const Choices& choice : choices)
    references.push_back(ReferenceSteps(wave, choice));
  ASSERT_FALSE(::testing::Test::HasFailure());

  const DisplayBase bases[] = {DisplayBase::Decimal, DisplayBase::Hexadecimal, DisplayBase::Binary};
  Random random(77);
  uint64_t reads = 0;
  for (size_t run = 0; run < 2 * choices.size(); ++run) {
    const size_t which = run % choices.size();
    const ReaderCase test_case{choices[which], bases[run % 3], run >= choices.size()};
    SCOPED_TRACE(test_case.choices.name +
                 (test_case.stopped_midway ? ", stopped" : ", to the end"));

    LiveCapture live(wave, random.Next(), 200, 1024);
    host::AnalyzerPtr analyzer = host::MakeAnalyzer(Module());
    ASSERT_NE(analyzer, nullptr);
    Configure(*analyzer, test_case.choices);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    host::AnalyzerDriver driver(*analyzer);
    driver.SetSampleRate(1000000);
    driver.SetCapture(live.Capture());
    driver.Start();

    // A fresh analyzer has no results until its worker registers them.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (driver.GetResults() == nullptr && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
    AnalyzerResults* results = driver.GetResults();
    ASSERT_NE(results, nullptr);

    std::atomic<bool> done{false};
    ReaderReport reports[2];
    std::thread readers[2];
    for (int r = 0; r < 2; ++r) {
      readers[r] =
          std::thread(Read, std::ref(*results), std::cref(references[which]), test_case.base,
                      random.Next(), std::cref(done), std::ref(reports[r]));
    }
    // Both readers are under way before the run is stopped or runs out.
    while ((reports[0].reads.load() < 16 || reports[1].reads.load() < 16) &&
           std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
    if (test_case.stopped_midway) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + random.Below(20)));
      const host::RunState state = driver.Stop();
      EXPECT_TRUE(state == host::RunState::Stopped ||
                  (live.Finished() && state == host::RunState::OutOfData))
          << host::RunStateName(state) << ": " << driver.EndReason();
    } else {
      live.WaitUntilFinished();
      EXPECT_EQ(driver.Wait(), host::RunState::OutOfData) << driver.EndReason();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    done.store(true, std::memory_order_release);
    for (std::thread& reader : readers)
      reader.join();

    for (const ReaderReport& report : reports) {
      EXPECT_EQ(report.fault, "");
      EXPECT_GE(report.reads.load(), 16u);
      reads += report.reads.load();
    }
    const std::vector<Step> steps = StepsOf(*results);
    if (test_case.stopped_midway) {
      EXPECT_TRUE(IsPrefixOf(steps, references[which]));
    } else {
      EXPECT_EQ(steps.size(), references[which].size());
      EXPECT_TRUE(steps == references[which]);
    }
  }
  ::testing::Test::RecordProperty("reads", std::to_string(reads));
}

// Three threads look transitions up by index and by sample while the writer appends a line in
// batches of a few (so that blocks of 128 are sealed and chunks of codes begun while they
// bisect) with gaps of every code length. Whatever lies below the published length must be
// found exactly as in the complete line.
TEST(ConcurrentReaders, LookupsWhileBlocksAreSealed) {
  Random random(31);
  std::vector<uint64_t> line;
  uint64_t t = 0;
  for (int i = 0; i < 60000; ++i)
    line.push_back(t += 1 + (random.Next() >> (20 + random.Below(44))));
  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(kClock, kBitLow, "clk");

  std::atomic<bool> done{false};
  std::string faults[3];
  uint64_t lookups[3] = {};
  std::thread readers[3];
  for (int r = 0; r < 3; ++r) {
    readers[r] = std::thread([&, r, seed = random.Next()] {
      Random pick(seed);
      std::string& fault = faults[r];
      while (!done.load(std::memory_order_acquire) && fault.empty()) {
        const uint64_t length = capture->PublishedLength();
        const uint64_t count = capture->TransitionCount(0);
        if (length == 0 || count == 0) {
          std::this_thread::yield();
          continue;
        }
        const uint64_t i = pick.Below(count);
        if (capture->TransitionAt(0, i) != line[static_cast<size_t>(i)])
          fault = "transition " + std::to_string(i);
        // A sample near a transition, below the length: every transition at or before it is
        // published.
        const uint64_t near = line[static_cast<size_t>(pick.Below(count))] - pick.Below(2);
        const uint64_t sample = near < length ? near : length - 1;
        const uint64_t up_to = static_cast<uint64_t>(
            std::upper_bound(line.begin(), line.end(), sample) - line.begin());
        if (capture->TransitionsUpTo(0, sample) != up_to)
          fault = "transitions up to sample " + std::to_string(sample);
        if (capture->LevelAt(0, sample) != (up_to & 1 ? kBitHigh : kBitLow))
          fault = "the level at sample " + std::to_string(sample);
        ++lookups[r];
      }
    });
  }
  size_t appended = 0;
  while (appended < line.size()) {
    const size_t batch = std::min(line.size() - appended, size_t{1} + random.Index(40));
    capture->AppendTransitions(0, line.data() + appended, batch);
    appended += batch;
    capture->Publish(line[appended - 1] + 1);
    if (random.Below(8) == 0) std::this_thread::yield();
  }
  capture->Finish(t + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  done.store(true, std::memory_order_release);
  for (int r = 0; r < 3; ++r) {
    readers[r].join();
    EXPECT_EQ(faults[r], "");
    EXPECT_GT(lookups[r], 0u);
  }
}

}  // namespace
}  // namespace edgetally_stress
