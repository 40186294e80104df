/*
 * Runs an analyzer's worker on its own thread and lets host threads start it, wait for it, stop it
 * and ask how it ended. The setters fill in the inputs, Start seals the capture and launches
 * RunWorker, and RunWorker turns the way the worker left into a RunState and a reason. Both sides
 * share one Analyzer::Impl: control serializes starting and joining, while end_mutex guards ended
 * and end_reason.
 */
#include "host/AnalyzerDriver.h"

#include <chrono>
#include <exception>
#include <new>
#include <stdexcept>

#include "AnalyzerImpl.h"
#include "HostAccess.h"
#include "RunEnded.h"

namespace host {

namespace {

// The host's thread wrapper: runs the worker and records how its run ended.
void RunWorker(Analyzer::Impl* run) {
  RunState end = RunState::Returned;
  std::string reason = "the analyzer's worker returned";
  try {
    run->self->WorkerThread();
  } catch (const host_detail::RunEnded& ended) {
    // An ending thrown as RunEnded brings its own state and reason, so it does not count as a
    // failure by itself.
    end = ended.state;
    reason = ended.reason;
  } catch (const std::bad_alloc&) {
    end = RunState::Failed;
    reason = "the analyzer's worker ran out of memory";
  } catch (const std::exception& error) {
    end = RunState::Failed;
    reason = std::string("the analyzer's worker failed: ") + error.what();
  } catch (...) {
    // An exception that left the thread's function would call std::terminate, so this handler
    // takes whatever the others did not.
    end = RunState::Failed;
    reason = "the analyzer's worker failed with an unknown exception";
  }
  // Stored before ended is set, so whoever sees the run ended also finds halt at kRunOver.
  run->halt.store(host_detail::kRunOver, std::memory_order_release);
  {
    // Reason, flag and state change under one lock, so a waiter that sees ended also gets the
    // reason and state that belong to it.
    std::lock_guard<std::mutex> lock(run->end_mutex);
    run->end_reason = std::move(reason);
    run->ended = true;
    run->state.store(end, std::memory_order_release);
  }
  run->end_changed.notify_all();
}

}  // namespace

const char* RunStateName(RunState state) {
  switch (state) {
    case RunState::Idle:
      return "idle";
    case RunState::Running:
      return "running";
    case RunState::OutOfData:
      return "out of data";
    case RunState::Stopped:
      return "stopped";
    case RunState::Returned:
      return "returned";
    case RunState::Failed:
      return "failed";
  }
  return "unknown";
}

AnalyzerDriver::AnalyzerDriver(Analyzer& analyzer) : analyzer_(analyzer) {}

void AnalyzerDriver::SetSampleRate(uint32_t sample_rate_hz) {
  HostAccess::Of(analyzer_).sample_rate = sample_rate_hz;
}

void AnalyzerDriver::SetSimulationSampleRate(uint32_t sample_rate_hz) {
  HostAccess::Of(analyzer_).simulation_sample_rate = sample_rate_hz;
}

void AnalyzerDriver::SetTriggerSample(uint64_t trigger_sample) {
  HostAccess::Of(analyzer_).trigger_sample = trigger_sample;
}

void AnalyzerDriver::SetCapture(std::shared_ptr<const CaptureData> capture) {
  HostAccess::Of(analyzer_).capture = std::move(capture);
}

// Throws std::logic_error without a capture or during an unfinished run; a finished run may be
// followed by another.
void AnalyzerDriver::Start() {
  Analyzer::Impl& run = HostAccess::Of(analyzer_);
  std::lock_guard<std::mutex> lock(run.control);
  if (!run.capture) throw std::logic_error("no capture to analyse");
  if (run.thread.joinable()) {
    std::lock_guard<std::mutex> end_lock(run.end_mutex);
    if (!run.ended) throw std::logic_error("the analyzer is already running");
  }
  // The old worker has set ended but may not have exited yet. Assigning to a std::thread that is
  // still joinable would call std::terminate, and the cursors may go only once their user is gone.
  if (run.thread.joinable()) run.thread.join();
  run.DeleteCursors();
  // The run holds its own reference, so a later SetCapture cannot free the capture under it.
  run.run_capture = run.capture;
  HostAccess::Of(*run.run_capture).sealed.store(true, std::memory_order_release);
  run.progress.store(0, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> end_lock(run.end_mutex);
    run.ended = false;
    run.end_reason.clear();
    run.state.store(RunState::Running, std::memory_order_release);
  }
  // The resets come before the thread exists; done later, they could wipe out the ending of a very
  // short run.
  run.halt.store(host_detail::kRunning, std::memory_order_release);
  run.thread = std::thread(RunWorker, &run);
}

// Waits without holding control, so other host threads can take it meanwhile. Before the first run
// ended is already true, and this returns Idle at once.
RunState AnalyzerDriver::Wait() {
  Analyzer::Impl& run = HostAccess::Of(analyzer_);
  {
    std::unique_lock<std::mutex> lock(run.end_mutex);
    run.end_changed.wait(lock, [&] { return run.ended; });
  }
  std::lock_guard<std::mutex> lock(run.control);
  if (run.thread.joinable()) run.thread.join();
  return State();
}

// Returns false on timeout. True leaves the thread unjoined, for Wait or the next Start to join.
bool AnalyzerDriver::WaitFor(uint32_t timeout_ms) {
  Analyzer::Impl& run = HostAccess::Of(analyzer_);
  std::unique_lock<std::mutex> lock(run.end_mutex);
  return run.end_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return run.ended; });
}

RunState AnalyzerDriver::Stop() {
  analyzer_.KillThread();
  return State();
}

RunState AnalyzerDriver::State() const {
  return HostAccess::Of(analyzer_).state.load(std::memory_order_acquire);
}

std::string AnalyzerDriver::EndReason() const {
  Analyzer::Impl& run = HostAccess::Of(analyzer_);
  std::lock_guard<std::mutex> lock(run.end_mutex);
  return run.end_reason;
}

uint64_t AnalyzerDriver::Progress() const {
  return HostAccess::Of(analyzer_).progress.load(std::memory_order_relaxed);
}

AnalyzerSettings* AnalyzerDriver::GetSettings() const {
  return HostAccess::Of(analyzer_).settings.load(std::memory_order_acquire);
}

AnalyzerResults* AnalyzerDriver::GetResults() const {
  return HostAccess::Of(analyzer_).results.load(std::memory_order_acquire);
}

}  // namespace host
