#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Analyzer.h"
#include "AnalyzerExport.h"
#include "host/CaptureData.h"

namespace host {

// How a run stands, or how it ended.
enum class RunState {
  Idle,       // never started
  Running,    // WorkerThread() is running
  OutOfData,  // a cursor was asked for data past the end of the finished capture
  Stopped,    // Stop() / KillThread() ended it
  Returned,   // WorkerThread() returned by itself
  Failed,     // a channel the capture does not hold, or WorkerThread() threw; see EndReason()
};

ANALYZER_EXPORT const char* RunStateName(RunState state);

// Drives one analyzer as the host application does: gives it its capture and rates, runs its
// worker on a thread of the host's, and watches or stops it. Does not own the analyzer. All calls
// from one host thread, except Progress(), State() and GetResults(), which any thread may call.
class ANALYZER_EXPORT AnalyzerDriver {
 public:
  explicit AnalyzerDriver(Analyzer& analyzer);

  // Before a run.
  void SetSampleRate(uint32_t sample_rate_hz);
  void SetSimulationSampleRate(uint32_t sample_rate_hz);
  void SetTriggerSample(uint64_t trigger_sample);
  void SetCapture(std::shared_ptr<const CaptureData> capture);

  // Starts WorkerThread() on a new thread with fresh cursors on the capture. Throws
  // std::logic_error while a run is going on or when no capture was set.
  void Start();
  // Waits until the run has ended and returns how.
  RunState Wait();
  // Waits at most timeout_ms milliseconds; true once the run has ended.
  bool WaitFor(uint32_t timeout_ms);
  // Stops the run (the analyzer's KillThread()) and returns how it ended.
  RunState Stop();

  RunState State() const;
  // For an ended run: one line saying why, e.g. "the capture has no channel 1.3".
  std::string EndReason() const;
  // The last sample the worker reported through ReportProgress().
  uint64_t Progress() const;

  Analyzer& GetAnalyzer() const { return analyzer_; }
  // What the analyzer registered; null before it did.
  AnalyzerSettings* GetSettings() const;
  AnalyzerResults* GetResults() const;

 private:
  Analyzer& analyzer_;
};

}  // namespace host
