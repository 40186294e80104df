#pragma once

#include <cstdint>

#include <SimulationChannelDescriptor.h>

class EdgetallyAnalyzerSettings;

// The analyzer's simulated input: a square wave on the clock channel that starts low and changes
// level every tenth of a second (rounded down to a multiple of 10 samples, at least 1 sample).
// The reset channel is not simulated.
class EdgetallySignalSimulator {
 public:
  EdgetallySignalSimulator();
  ~EdgetallySignalSimulator();

  // One-time set-up: the wave goes on the clock channel the settings hold at this moment, at
  // simulation_rate. The settings are kept, and read here only.
  void Configure(const EdgetallyAnalyzerSettings* analyzer_settings, uint32_t simulation_rate);
  // Extends the wave until it covers target_sample of the device (a rate of device_sample_rate).
  // Stores &clock_signal in *channels_out and returns 1, the number of simulated channels.
  uint32_t FillUpTo(uint64_t target_sample, uint32_t device_sample_rate,
                    SimulationChannelDescriptor** channels_out);

  EdgetallySignalSimulator(const EdgetallySignalSimulator&) = delete;
  EdgetallySignalSimulator& operator=(const EdgetallySignalSimulator&) = delete;

 private:
  const EdgetallyAnalyzerSettings* settings = nullptr;  // borrowed; read only by Configure
  uint32_t simulation_sample_rate = 0;                  // Hz; set by Configure
  SimulationChannelDescriptor clock_signal;
};
