#include "ViewerBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ClockPattern.h"
#include "FrameSearch.h"
#include "ModuleSession.h"
#include "ViewerRequests.h"

namespace {

using Clock = std::chrono::steady_clock;
const Channel kClock(1, 0);
constexpr uint32_t kColumns = 1200;  // the plot of a browser window
constexpr int kIterations = 200;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The run the answers come from: the pattern's clock line and the worker's frames over it.
struct ViewedRun {
  std::shared_ptr<host::CaptureData> capture;
  std::unique_ptr<ModuleSession> session;
  std::unique_ptr<ViewerRequests> requests;
  uint64_t transitions = 0;  // the clock's: at 4, 8, 12, ...
};

// Made once per size and kept for the size's answers; a run of 10^9 edges takes about 3.5 GB.
ViewedRun& Run(const host::AnalyzerModule& module, uint64_t edges) {
  static std::map<uint64_t, std::unique_ptr<ViewedRun>> runs;
  std::unique_ptr<ViewedRun>& run = runs[edges];
  if (run) return *run;
  runs.clear();  // one size at a time
  std::unique_ptr<ViewedRun>& made = runs[edges];
  made = std::make_unique<ViewedRun>();
  const ClockPattern pattern(edges);
  made->capture = std::make_shared<host::CaptureData>();
  made->capture->AddChannel(kClock, kBitLow, "clk");
  // Appended a million at a time: the samples of 10^9 edges would take 16 GB at once.
  made->transitions = 2 * pattern.Edges();
  std::vector<uint64_t> batch;
  for (uint64_t k = 0; k < made->transitions;) {
    batch.clear();
    for (; k < made->transitions && batch.size() < (size_t{1} << 20); ++k)
      batch.push_back((k + 1) * ClockPattern::kHalfPeriod);
    made->capture->AppendTransitions(0, batch.data(), batch.size());
  }
  made->capture->Finish(pattern.Length());
  made->session = std::make_unique<ModuleSession>(module, kClock, kUnassignedChannel);
  made->session->Run(made->capture, ClockPattern::kSampleRateHz);
  ViewerSource source;
  source.capture = made->capture;
  AnalyzerResults* results = &made->session->Results();
  source.results = [results] { return results; };
  source.state = [] { return host::RunState::OutOfData; };
  source.channels = {{kClock, "Count pulses on", true}};
  source.sample_rate_hz = ClockPattern::kSampleRateHz;
  made->requests = std::make_unique<ViewerRequests>(std::move(source));
  return *made;
}

// The least an answer sized by columns costs: a bisection per pixel column over the clock's
// `transitions` samples (computed from their index, as a plain array of them would hold them: 10^9
// edges' would not fit), and formatting the answer's `numbers` numbers into one text.
double BareAnswer(uint64_t transitions, uint64_t start, uint64_t end, uint64_t numbers) {
  const Clock::time_point begin = Clock::now();
  uint64_t counted = 0;
  for (uint64_t k = 1; k <= kColumns; ++k) {
    const uint64_t column_end = start + (end - start) * k / kColumns;
    // The first transition past column_end.
    uint64_t low = 0;
    uint64_t high = transitions;
    while (low < high) {
      const uint64_t middle = low + (high - low) / 2;
      uint64_t sample = (middle + 1) * ClockPattern::kHalfPeriod;
      benchmark::DoNotOptimize(sample);
      if (sample <= column_end) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    counted += low;
  }
  benchmark::DoNotOptimize(counted);
  std::string text = "[";
  char number[24];
  for (uint64_t i = 0; i < numbers; ++i) {
    const int n = std::snprintf(number, sizeof number, "%llu,",
                                static_cast<unsigned long long>(start + 7 * i));
    text.append(number, static_cast<size_t>(n));
  }
  text += "]";
  benchmark::DoNotOptimize(text.data());
  return Seconds(begin);
}

// How many numbers an answer holds: every run of digits.
uint64_t Numbers(const std::string& body) {
  uint64_t numbers = 0;
  bool in_number = false;
  for (const char c : body) {
    const bool digit = c >= '0' && c <= '9';
    if (digit && !in_number) ++numbers;
    in_number = digit;
  }
  return numbers;
}

// The zooms: the whole capture, a thousandth of it, and 40 pixels a sample, each in the middle.
enum class Zoom { kWhole, kThousandth, kSamples };

void Answer(benchmark::State& state, const host::AnalyzerModule& module, uint64_t edges,
            const std::string& name, Zoom zoom) {
  try {
    ViewedRun& run = Run(module, edges);
    const uint64_t length = run.capture->PublishedLength();
    const uint64_t width = zoom == Zoom::kWhole        ? length
                           : zoom == Zoom::kThousandth ? length / 1000
                                                       : kColumns / 40;
    const uint64_t start = (length - width) / 2;
    const uint64_t end = start + width;
    // The table's page and the frame under the view's centre, as the page asks at every step.
    const uint64_t frames = run.session->Results().GetNumFrames();
    const ViewerRequests::Query query = {{"lane", "0"},
                                         {"start", std::to_string(start)},
                                         {"end", std::to_string(end)},
                                         {"columns", std::to_string(kColumns)},
                                         {"radix", "dec"},
                                         {"first", std::to_string(frames / 2)},
                                         {"count", "40"},
                                         {"sample", std::to_string((start + end) / 2)}};
    double bare_seconds = 0;
    std::string body;
    for (auto _ : state) {
      const Clock::time_point begin = Clock::now();
      ViewerRequests::Reply reply = run.requests->Answer(name, query);
      state.SetIterationTime(Seconds(begin));
      if (reply.status != 200) throw std::runtime_error(name + ": " + reply.body);
      body.swap(reply.body);
      bare_seconds += BareAnswer(run.transitions, start, end, Numbers(body));
    }
    state.counters["edges"] = static_cast<double>(edges);
    state.counters["bytes"] = static_cast<double>(body.size());
    state.counters["numbers"] = static_cast<double>(Numbers(body));
    state.counters["bare_seconds"] = bare_seconds / static_cast<double>(state.iterations());
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// One step of the table's search for a value no frame has, from the middle of the frames: the
// frames of one step's budget looked at, as the page asks again and again until the end.
void SearchStep(benchmark::State& state, const host::AnalyzerModule& module, uint64_t edges) {
  try {
    ViewedRun& run = Run(module, edges);
    const uint64_t frames = run.session->Results().GetNumFrames();
    const ViewerRequests::Query query = {
        {"value", "no such text"}, {"from", std::to_string(frames / 2)}, {"radix", "dec"}};
    for (auto _ : state) {
      const Clock::time_point begin = Clock::now();
      const ViewerRequests::Reply reply = run.requests->Answer("search", query);
      state.SetIterationTime(Seconds(begin));
      if (reply.status != 200 || reply.body.find("\"found\":-1") == std::string::npos)
        throw std::runtime_error("search: " + reply.body);
    }
    state.counters["edges"] = static_cast<double>(edges);
    state.SetItemsProcessed(
        static_cast<int64_t>(std::min(frames - frames / 2, FrameSearch::kBudget)) *
        state.iterations());
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

}  // namespace

void RegisterViewerBenchmarks(const host::AnalyzerModule& module, uint64_t edges) {
  const std::pair<Zoom, const char*> zooms[] = {
      {Zoom::kWhole, "whole"}, {Zoom::kThousandth, "thousandth"}, {Zoom::kSamples, "samples"}};
  for (const char* name : {"trace", "frames", "rows", "at"}) {
    for (const auto& zoom : zooms) {
      const std::string label =
          std::string("viewer/") + name + "/" + zoom.second + "/" + std::to_string(edges);
      benchmark::RegisterBenchmark(
          label.c_str(), [&module, edges, name = std::string(name), zoom = zoom.first](
                             benchmark::State& state) { Answer(state, module, edges, name, zoom); })
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond)
          ->Iterations(kIterations);
    }
  }
  benchmark::RegisterBenchmark(
      ("viewer/search/" + std::to_string(edges)).c_str(),
      [&module, edges](benchmark::State& state) { SearchStep(state, module, edges); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(20);
}
