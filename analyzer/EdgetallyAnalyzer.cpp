#include "EdgetallyAnalyzer.h"

#include <memory>
#include <new>

#include <Frame.h>

#include "EdgetallyAnalyzerResults.h"
#include "EdgetallyAnalyzerSettings.h"

namespace {

// The analyzer's name, for the entry point and the slot alike; never freed.
constexpr char kAnalyzerName[] = "Edgetally";

// Hands the host one frame for the step [start, end] that carries `count`, the count before this
// step is taken into account, and reports the step's end as progress.
//
// The frame is the worker's own, built by the host's constructor; it is destroyed on the way out
// when a host call ends the run.
inline void EmitFrame(Analyzer& analyzer, AnalyzerResults& results, uint64_t start, uint64_t end,
                      uint32_t count) {
  Frame frame;
  frame.start_sample = start;
  frame.end_sample = end;
  frame.value = count;  // the rest, flags included, stays 0 as the constructor left it
  results.AddFrame(frame);
  results.CommitResults();
  analyzer.ReportProgress(end);
}

// No reset line: one frame per counted clock edge, from the previous one (or the cursor's start)
// to it. Edges of the other direction are passed over; the count steps on every frame and the
// prescaler has no effect. Ends only when the host ends the run.
[[noreturn]] void RunPlainLoop(Analyzer& analyzer, AnalyzerResults& results,
                               AnalyzerChannelData& clock, int32_t count_edge) {
  uint32_t count = 0;
  for (;;) {
    bool counted = false;
    const uint64_t start = clock.GetSampleNumber();
    uint64_t end;
    for (;;) {
      clock.AdvanceToNextEdge();
      end = clock.GetSampleNumber();
      const BitState level = clock.GetBitState();
      if (count_edge == 0 && level == kBitHigh) counted = true;
      if (count_edge == 1 && level == kBitLow) break;
      if (counted) break;
    }
    EmitFrame(analyzer, results, start, end, count);
    ++count;  // wraps at 32 bits
  }
}

// With a reset line: a frame ends at every counted clock edge and at every reset edge met. A step
// that begins with the reset line at its active level clears the count first, passing over the
// edge by which the line leaves that level. When both lines change on one sample the reset edge
// wins and the clock edge there is passed over uncounted. The count steps once per `prescaler`
// counted edges. Ends only when the host ends the run.
[[noreturn]] void RunResetLoop(Analyzer& analyzer, AnalyzerResults& results,
                               AnalyzerChannelData& clock, AnalyzerChannelData& reset,
                               const EdgetallyAnalyzerSettings& settings) {
  const int32_t count_edge = settings.count_edge;
  const BitState reset_polarity = settings.reset_polarity;
  const uint32_t prescaler = settings.prescaler;
  uint32_t count = 0;
  uint32_t prescale_count = 0;
  for (;;) {
    bool counted = false;
    const uint64_t start = clock.GetSampleNumber();
    if (reset.GetBitState() == reset_polarity) {
      count = 0;
      prescale_count = 0;
      reset.AdvanceToNextEdge();
    }
    uint64_t end;
    for (;;) {
      const uint64_t next_reset = reset.GetSampleOfNextEdge();
      const uint64_t next_clock = clock.GetSampleOfNextEdge();
      if (next_clock >= next_reset) {
        reset.AdvanceToNextEdge();
        end = reset.GetSampleNumber();
        clock.AdvanceToAbsPosition(end);
        break;
      }
      clock.AdvanceToNextEdge();
      end = clock.GetSampleNumber();
      reset.AdvanceToAbsPosition(end);
      const BitState level = clock.GetBitState();
      counted = (count_edge == 0 && level == kBitHigh) || (count_edge == 1 && level == kBitLow);
      if (counted) break;
    }
    EmitFrame(analyzer, results, start, end, count);
    if (counted && ++prescale_count == prescaler) {
      ++count;  // wraps at 32 bits
      prescale_count = 0;
    }
  }
}

}  // namespace

extern "C" ANALYZER_PLUGIN_EXPORT Analyzer* CreateAnalyzer() {
  // No exception may cross into the host: a failed allocation gives null.
  try {
    return new EdgetallyAnalyzer();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

extern "C" ANALYZER_PLUGIN_EXPORT void DestroyAnalyzer(Analyzer* analyzer) {
  delete analyzer;
}

extern "C" ANALYZER_PLUGIN_EXPORT const char* GetAnalyzerName() {
  return kAnalyzerName;
}

EdgetallyAnalyzer::EdgetallyAnalyzer() : settings(new EdgetallyAnalyzerSettings()) {
  SetAnalyzerSettings(settings.get());
}

EdgetallyAnalyzer::~EdgetallyAnalyzer() {
  // No worker may run while the members go; they then go in reverse order of declaration: the
  // simulator, the results, the settings.
  KillThread();
}

void EdgetallyAnalyzer::WorkerThread() {
  // The new results are made before the old ones go, so a failed allocation keeps them.
  std::unique_ptr<EdgetallyAnalyzerResults> fresh(
      new EdgetallyAnalyzerResults(settings.get(), this));
  results.reset();
  results = std::move(fresh);
  SetAnalyzerResults(results.get());
  results->AddChannelBubblesWillAppearOn(settings->clock_channel);

  clock_data = GetAnalyzerChannelData(settings->clock_channel);
  if (settings->reset_channel != kUnassignedChannel) {
    reset_data = GetAnalyzerChannelData(settings->reset_channel);
    RunResetLoop(*this, *results, *clock_data, *reset_data, *settings);
  } else {
    RunPlainLoop(*this, *results, *clock_data, settings->count_edge);
  }
}

uint32_t EdgetallyAnalyzer::GenerateSimulationData(uint64_t target_sample,
                                                   uint32_t device_sample_rate,
                                                   SimulationChannelDescriptor** channels_out) {
  if (!simulation_ready) {
    simulator.Configure(settings.get(), GetSimulationSampleRate());
    simulation_ready = true;
  }
  return simulator.FillUpTo(target_sample, device_sample_rate, channels_out);
}

uint32_t EdgetallyAnalyzer::GetMinimumSampleRateHz() {
  return 1;
}

const char* EdgetallyAnalyzer::GetAnalyzerName() const {
  return kAnalyzerName;
}

bool EdgetallyAnalyzer::NeedsRerun() {
  return false;
}
