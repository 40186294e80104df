#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Analyzer.h"
#include "host/AnalyzerDriver.h"
#include "host/CaptureData.h"

namespace host_detail {

// What stops the calls of a run's worker: 0 while it may go on, then why it may not.
enum Halt : int { kRunning = 0, kStopRequested = 1, kRunOver = 2 };

}  // namespace host_detail

struct Analyzer::Impl {
  explicit Impl(Analyzer* owner) : self(owner), halt(owner->halt_), progress(owner->progress_) {}

  Analyzer* self;
  std::atomic<AnalyzerSettings*> settings{nullptr};
  std::atomic<AnalyzerResults*> results{nullptr};

  // Set by the host before a run; read by the worker.
  uint32_t sample_rate = 0;
  uint32_t simulation_sample_rate = 0;
  uint64_t trigger_sample = 0;
  std::shared_ptr<const host::CaptureData> capture;

  // The current (or last) run.
  std::shared_ptr<const host::CaptureData> run_capture;
  std::vector<std::pair<Channel, AnalyzerChannelData*>> cursors;  // owned
  std::atomic<int>& halt;  // the analyzer's own, read inline by its calls
  std::atomic<uint64_t>& progress;
  std::atomic<host::RunState> state{host::RunState::Idle};
  std::thread thread;

  // Start, Wait and KillThread from host threads.
  std::mutex control;
  // The end of a run, for Wait.
  std::mutex end_mutex;
  std::condition_variable end_changed;
  bool ended = true;
  std::string end_reason;

  void DeleteCursors();
};
