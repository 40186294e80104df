#include "ViewerBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClockPattern.h"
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
  std::vector<uint64_t> transitions;  // the clock's, in a plain vector, for the baseline
};

ViewedRun& Run(const host::AnalyzerModule& module, uint64_t edges) {
  static std::unique_ptr<ViewedRun> run;
  if (run) return *run;
  run = std::make_unique<ViewedRun>();
  const ClockPattern pattern(edges);
  run->capture = std::make_shared<host::CaptureData>();
  run->capture->AddChannel(kClock, kBitLow, "clk");
  const std::vector<uint64_t> clock = pattern.ClockTransitions();
  run->capture->AppendTransitions(0, clock.data(), clock.size());
  run->transitions = clock;
  run->capture->Finish(pattern.Length());
  run->session = std::make_unique<ModuleSession>(module, kClock, kUnassignedChannel);
  run->session->Run(run->capture, ClockPattern::kSampleRateHz);
  ViewerSource source;
  source.capture = run->capture;
  AnalyzerResults* results = &run->session->Results();
  source.results = [results] { return results; };
  source.state = [] { return host::RunState::OutOfData; };
  source.channels = {{kClock, "Count pulses on", true}};
  source.sample_rate_hz = ClockPattern::kSampleRateHz;
  run->requests = std::make_unique<ViewerRequests>(std::move(source));
  return *run;
}

// The least an answer sized by columns costs: a bisection per pixel column in a plain vector of
// the transitions over [start, end), and formatting the answer's `numbers` numbers into one text.
double BareAnswer(const std::vector<uint64_t>& transitions, uint64_t start, uint64_t end,
                  uint64_t numbers) {
  const Clock::time_point begin = Clock::now();
  uint64_t counted = 0;
  for (uint64_t k = 1; k <= kColumns; ++k) {
    const uint64_t column_end = start + (end - start) * k / kColumns;
    counted += static_cast<uint64_t>(
        std::upper_bound(transitions.begin(), transitions.end(), column_end) - transitions.begin());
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

void Answer(benchmark::State& state, const host::AnalyzerModule& module, uint64_t edges,
            const std::string& name, bool zoomed) {
  try {
    ViewedRun& run = Run(module, edges);
    const uint64_t length = run.capture->PublishedLength();
    // Sample zoom: 40 pixels a sample, in the middle of the capture.
    const uint64_t start = zoomed ? length / 2 : 0;
    const uint64_t end = zoomed ? start + kColumns / 40 : length;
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

}  // namespace

void RegisterViewerBenchmarks(const host::AnalyzerModule& module, uint64_t edges) {
  for (const char* name : {"trace", "frames", "rows", "at"}) {
    for (const bool zoomed : {false, true}) {
      const std::string label = std::string("viewer/") + name + (zoomed ? "/samples/" : "/whole/") +
                                std::to_string(edges);
      benchmark::RegisterBenchmark(
          label.c_str(),
          [&module, edges, name = std::string(name), zoomed](benchmark::State& state) {
            Answer(state, module, edges, name, zoomed);
          })
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond)
          ->Iterations(kIterations);
    }
  }
}
