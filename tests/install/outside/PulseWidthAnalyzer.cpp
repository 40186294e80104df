/*
 * Analyzer module that turns high pulses on one line into frames holding their width in samples.
 * The exported functions create, destroy and name the analyzer. The constructor registers the
 * settings, and the worker then sets up the results and loops over pairs of edges.
 */
#include "PulseWidthAnalyzer.h"

#include <AnalyzerChannelData.h>
#include <Frame.h>

#include "PulseWidthAnalyzerResults.h"
#include "PulseWidthAnalyzerSettings.h"

namespace {

constexpr char kAnalyzerName[] = "Pulse width";

}  // namespace

extern "C" ANALYZER_PLUGIN_EXPORT Analyzer* CreateAnalyzer() {
  return new PulseWidthAnalyzer();
}

// Deletes in the same module that allocated the object in CreateAnalyzer.
extern "C" ANALYZER_PLUGIN_EXPORT void DestroyAnalyzer(Analyzer* analyzer) {
  delete analyzer;
}

extern "C" ANALYZER_PLUGIN_EXPORT const char* GetAnalyzerName() {
  return kAnalyzerName;
}

PulseWidthAnalyzer::PulseWidthAnalyzer() : settings(new PulseWidthAnalyzerSettings()) {
  SetAnalyzerSettings(settings.get());
}

// The worker uses settings and results, so it must be stopped before those members are destroyed.
PulseWidthAnalyzer::~PulseWidthAnalyzer() {
  KillThread();
}

void PulseWidthAnalyzer::WorkerThread() {
  results.reset(new PulseWidthAnalyzerResults(this));
  SetAnalyzerResults(results.get());
  results->AddChannelBubblesWillAppearOn(settings->input_channel);

  // The host unwinds out of this loop at the end of the capture.
  AnalyzerChannelData* input = GetAnalyzerChannelData(settings->input_channel);
  // A line that starts high has a pulse with unknown start. Skipping its falling edge leaves the
  // line low, so the loop's first edge is a rising one.
  if (input->GetBitState() == kBitHigh) input->AdvanceToNextEdge();
  for (;;) {
    input->AdvanceToNextEdge();  // rising
    Frame frame;
    frame.start_sample = input->GetSampleNumber();
    input->AdvanceToNextEdge();  // falling
    frame.end_sample = input->GetSampleNumber();
    // Rising at 10 and falling at 25 gives 15.
    frame.value = frame.end_sample - frame.start_sample;
    results->AddFrame(frame);
    results->CommitResults();
    ReportProgress(frame.end_sample);
  }
}

uint32_t PulseWidthAnalyzer::GenerateSimulationData(uint64_t /*target_sample*/,
                                                    uint32_t /*device_sample_rate*/,
                                                    SimulationChannelDescriptor** /*channels*/) {
  return 0;
}

uint32_t PulseWidthAnalyzer::GetMinimumSampleRateHz() {
  return 1;
}

const char* PulseWidthAnalyzer::GetAnalyzerName() const {
  return kAnalyzerName;
}

bool PulseWidthAnalyzer::NeedsRerun() {
  return false;
}
