/*
 * Declares an analyzer that owns its settings and results, with the results created when the
 * worker runs.
 */
#pragma once

#include <cstdint>
#include <memory>

#include <Analyzer.h>
#include <AnalyzerExport.h>

// Forward declarations suffice for the unique_ptr members because the constructor and destructor
// are defined in the source file, where both types are complete.
class PulseWidthAnalyzerResults;
class PulseWidthAnalyzerSettings;

// Measures the high pulses of one line.
class ANALYZER_PLUGIN_EXPORT PulseWidthAnalyzer : public Analyzer {
 public:
  PulseWidthAnalyzer();
  ~PulseWidthAnalyzer() override;

  void WorkerThread() override;
  uint32_t GenerateSimulationData(uint64_t target_sample, uint32_t device_sample_rate,
                                  SimulationChannelDescriptor** channels_out) override;
  uint32_t GetMinimumSampleRateHz() override;
  const char* GetAnalyzerName() const override;
  bool NeedsRerun() override;

 private:
  std::unique_ptr<PulseWidthAnalyzerSettings> settings;
  std::unique_ptr<PulseWidthAnalyzerResults> results;
};
