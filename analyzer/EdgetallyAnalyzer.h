#pragma once

#include <cstdint>
#include <memory>

#include <Analyzer.h>
#include <AnalyzerChannelData.h>
#include <AnalyzerExport.h>
#include <SimulationChannelDescriptor.h>

#include "EdgetallySignalSimulator.h"

class EdgetallyAnalyzerResults;
class EdgetallyAnalyzerSettings;

// The Edgetally analyzer: counts the rising or falling edges of a clock line. An optional reset
// line clears the count whenever a step begins with it at its active level, and while a reset
// line is assigned a prescaler makes the count step once per so many counted edges.
//
// Exported from the module with its constructor, destructor and slots; it declares no other
// member function, so that nothing else of the module becomes visible to the host.
class ANALYZER_PLUGIN_EXPORT EdgetallyAnalyzer : public Analyzer {
 public:
  // Creates the settings and registers them with the host. No results exist until the first run.
  EdgetallyAnalyzer();
  // Stops a running worker first, then frees the simulator, the results and the settings.
  ~EdgetallyAnalyzer() override;

  // [analysis thread] Counts edges into frames until the host ends the run by unwinding out of
  // this call (end of data or a stop); there is no other exit.
  void WorkerThread() override;
  // [host thread, never during a run] A square wave on the clock channel; configures the
  // simulator at the first call. Returns 1 and the wave's descriptor in *channels_out.
  uint32_t GenerateSimulationData(uint64_t target_sample, uint32_t device_sample_rate,
                                  SimulationChannelDescriptor** channels_out) override;
  uint32_t GetMinimumSampleRateHz() override;
  const char* GetAnalyzerName() const override;
  bool NeedsRerun() override;

 private:
  std::unique_ptr<EdgetallyAnalyzerSettings> settings;  // for the analyzer's whole life
  std::unique_ptr<EdgetallyAnalyzerResults> results;    // the latest run's; null before one
  AnalyzerChannelData* clock_data = nullptr;            // borrowed from the host for one run
  AnalyzerChannelData* reset_data = nullptr;            // the same, only with a reset channel
  EdgetallySignalSimulator simulator;
  bool simulation_ready = false;  // the simulator has been configured
};
