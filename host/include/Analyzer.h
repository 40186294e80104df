#pragma once

#include <atomic>
#include <cstdint>

#include "AnalyzerChannelData.h"
#include "AnalyzerExport.h"
#include "AnalyzerLayout.h"
#include "AnalyzerResults.h"
#include "AnalyzerSettings.h"
#include "Channel.h"
#include "SimulationChannelDescriptor.h"

// Base of every analyzer. The host creates analyzers through a module's CreateAnalyzer(),
// configures them through their settings, runs WorkerThread() on a thread of its own, and
// destroys them with DestroyAnalyzer().
//
// Every function below carries the thread it is called on, and the state it is called in where
// that matters: [analysis thread] is the thread the host runs WorkerThread() on, [host thread]
// the host's own thread that creates, configures, runs and destroys the analyzer, [any thread]
// any of them.
class ANALYZER_EXPORT Analyzer {
 public:
  struct Impl;  // the host library's own state, opaque to analyzers

  // [host thread, in CreateAnalyzer] The layout argument is left to its default: it names, in the
  // constructor's symbol, the layout the module is built against, so that a host library of
  // another layout refuses to load the module (AnalyzerLayout.h).
  explicit Analyzer(ANALYZER_LAYOUT_TAG layout = ANALYZER_LAYOUT_TAG{});
  // [host thread, in DestroyAnalyzer] Stops a running worker (KillThread) if the derived class has
  // not done so already. A derived class whose worker uses its own members must call
  // KillThread() first in its destructor.
  virtual ~Analyzer();

  // [analysis thread, one run at a time] The analysis. Runs until a cursor or ReportProgress()
  // ends the run (end of data, or KillThread()); the host catches that unwinding. Returning ends
  // the run as well.
  virtual void WorkerThread() = 0;
  // [host thread, between runs] Extends the analyzer's simulated lines up to the device's
  // target sample and stores a pointer to its first descriptor in *simulation_channels; returns
  // how many consecutive descriptors there are. The descriptors stay the analyzer's.
  virtual uint32_t GenerateSimulationData(uint64_t newest_sample_requested, uint32_t sample_rate,
                                          SimulationChannelDescriptor** simulation_channels) = 0;
  // [host thread] The lowest capture rate, in Hz, the analyzer works at.
  virtual uint32_t GetMinimumSampleRateHz() = 0;
  // [host thread] Static text owned by the analyzer; never freed while the module is loaded.
  virtual const char* GetAnalyzerName() const = 0;
  // [host thread, between runs] True when the analyzer wants its last run done again.
  virtual bool NeedsRerun() = 0;

  // [host thread, in the analyzer's constructor] Registers the analyzer's settings. The analyzer
  // keeps ownership of them.
  void SetAnalyzerSettings(AnalyzerSettings* settings);
  // [analysis thread, at the start of WorkerThread] Registers the results of the current run.
  // The analyzer keeps ownership of them, and keeps them until its next run or its end.
  void SetAnalyzerResults(AnalyzerResults* results);

  // [any thread] The capture's sample rate in Hz, the rate simulation data is wanted at, and the
  // trigger sample. Set by the host before a run; constant during it.
  uint32_t GetSampleRate() const;
  uint32_t GetSimulationSampleRate() const;
  uint64_t GetTriggerSample() const;

  // [analysis thread, during a run] The cursor on `channel` for the current run, at sample 0.
  // Asking twice for one channel gives the same cursor. A channel the capture does not hold ends
  // the run.
  AnalyzerChannelData* GetAnalyzerChannelData(const Channel& channel);

  // [analysis thread, during a run] Tells the host that the analysis has reached sample_number.
  // Ends the run if the host has stopped it.
  void ReportProgress(uint64_t sample_number) {
    if (halt_.load(std::memory_order_relaxed) != 0) ReportProgressWhenHalted();
    progress_.store(sample_number, std::memory_order_relaxed);
  }

  // [host thread] Stops the worker: wakes a waiting cursor, ends the run at the worker's next host
  // call, and returns once WorkerThread() no longer runs. Safe when no run ever started, twice,
  // and from the analyzer's destructor. Called by the worker itself (on the analysis thread), it
  // only ends the run at its next host call.
  void KillThread();

  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;

 private:
  friend class HostAccess;  // the host side of the library; not part of the analyzer interface
  // [analysis thread] ReportProgress() once the run may not go on: ends it.
  [[noreturn]] void ReportProgressWhenHalted();

  Impl* impl_;
  std::atomic<int> halt_{2};           // non-zero while no run may go on: 0 running
  std::atomic<uint64_t> progress_{0};  // the last sample reported
};
