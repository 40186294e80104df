#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Analyzer.h"
#include "host/AnalyzerDriver.h"
#include "host/CaptureData.h"

namespace host_test {

// An analyzer whose worker runs whatever the test gives it, so the host library's run machinery
// and cursors can be driven step by step.
class ScriptedAnalyzer : public Analyzer {
 public:
  using Script = std::function<void(ScriptedAnalyzer&)>;

  explicit ScriptedAnalyzer(Script script) : script_(std::move(script)) {}
  ~ScriptedAnalyzer() override { KillThread(); }

  void WorkerThread() override { script_(*this); }
  uint32_t GenerateSimulationData(uint64_t, uint32_t, SimulationChannelDescriptor**) override {
    return 0;
  }
  uint32_t GetMinimumSampleRateHz() override { return 1; }
  const char* GetAnalyzerName() const override { return "Scripted"; }
  bool NeedsRerun() override { return false; }

 private:
  Script script_;
};

// A finished capture of `length` samples; each line is its level at 0 and its transitions, on
// channels 1.0, 1.1, ...
struct Line {
  BitState initial;
  std::vector<uint64_t> transitions;
};
std::shared_ptr<host::CaptureData> MakeCapture(uint64_t length, const std::vector<Line>& lines);

inline Channel Digital(uint32_t index) {
  return Channel(1, index, kDigitalChannel);
}

}  // namespace host_test
