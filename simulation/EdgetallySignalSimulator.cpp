#include "EdgetallySignalSimulator.h"

#include <AnalyzerHelpers.h>
#include <AnalyzerTypes.h>

#include "EdgetallyAnalyzerSettings.h"

EdgetallySignalSimulator::EdgetallySignalSimulator() = default;

EdgetallySignalSimulator::~EdgetallySignalSimulator() = default;

void EdgetallySignalSimulator::Configure(const EdgetallyAnalyzerSettings* analyzer_settings,
                                         uint32_t simulation_rate) {
  settings = analyzer_settings;
  simulation_sample_rate = simulation_rate;
  clock_signal.SetChannel(settings->clock_channel);
  clock_signal.SetSampleRate(simulation_rate);
  clock_signal.SetInitialBitState(kBitLow);
}

uint32_t EdgetallySignalSimulator::FillUpTo(uint64_t target_sample, uint32_t device_sample_rate,
                                            SimulationChannelDescriptor** channels_out) {
  const uint64_t adjusted = AnalyzerHelpers::AdjustSimulationTargetSample(
      target_sample, device_sample_rate, simulation_sample_rate);
  // A tenth of a second, rounded down to a multiple of 10 samples. Below 100 Hz that is no
  // sample at all, and the wave could never reach its target: it then changes on every sample.
  uint32_t half_period = simulation_sample_rate / 100 * 10;
  if (half_period == 0) half_period = 1;
  while (clock_signal.GetCurrentSampleNumber() < adjusted) {
    clock_signal.Advance(half_period);
    clock_signal.Transition();
  }
  *channels_out = &clock_signal;
  return 1;
}
