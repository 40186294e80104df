/*
 * Hands an analyzer its channel cursors while a run is going on, and stops that run on request.
 * Cursors are made on first use and kept in a list, so a channel has one cursor per list lifetime.
 * Both halves meet in the halt flag: KillThread() sets it, and calls on the worker that see it
 * throw RunEnded to unwind the analyzer's code.
 */
#include "Analyzer.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "AnalyzerImpl.h"
#include "CursorImpl.h"
#include "HostAccess.h"
#include "RunEnded.h"

namespace {

using host_detail::RunEnded;

}  // namespace

void Analyzer::Impl::DeleteCursors() {
  for (auto& entry : cursors)
    HostAccess::DeleteCursor(entry.second);
  cursors.clear();
}

Analyzer::Analyzer(ANALYZER_LAYOUT_TAG /*layout*/) : impl_(new Impl(this)) {}

Analyzer::~Analyzer() {
  // The worker must be joined first: it may still be using the cursors, and they hold a pointer to
  // the halt flag inside impl_.
  KillThread();
  impl_->DeleteCursors();
  delete impl_;
}

void Analyzer::SetAnalyzerSettings(AnalyzerSettings* settings) {
  impl_->settings.store(settings, std::memory_order_release);
}

void Analyzer::SetAnalyzerResults(AnalyzerResults* results) {
  impl_->results.store(results, std::memory_order_release);
}

uint32_t Analyzer::GetSampleRate() const {
  return impl_->sample_rate;
}
uint32_t Analyzer::GetSimulationSampleRate() const {
  return impl_->simulation_sample_rate;
}
uint64_t Analyzer::GetTriggerSample() const {
  return impl_->trigger_sample;
}

AnalyzerChannelData* Analyzer::GetAnalyzerChannelData(const Channel& channel) {
  Impl& run = *impl_;
  const int halt = run.halt.load(std::memory_order_acquire);
  // Tested before the other conditions, so that a requested stop ends as Stopped and not as
  // Failed.
  if (halt == host_detail::kStopRequested)
    throw RunEnded{host::RunState::Stopped, "stopped by the host"};
  if (halt == host_detail::kRunOver || !run.run_capture)
    throw RunEnded{host::RunState::Failed, "a cursor was asked for outside a run"};
  // A repeated request gets the same cursor, at the position where earlier reads left it.
  for (auto& entry : run.cursors)
    if (entry.first == channel) return entry.second;
  const host::CaptureData::Impl& capture = HostAccess::Of(*run.run_capture);
  const std::ptrdiff_t index = run.run_capture->FindChannel(channel);
  if (channel == kUnassignedChannel)
    throw RunEnded{host::RunState::Failed, "the analyzer asked for a channel that is not assigned"};
  if (index < 0)
    throw RunEnded{host::RunState::Failed,
                   "the capture has no channel " + std::to_string(channel.device_id) + "." +
                       std::to_string(channel.channel_index) + " for the analyzer to read"};
  auto* cursor = new AnalyzerChannelData::Impl{};
  cursor->capture = &capture;
  cursor->track = capture.tracks[static_cast<size_t>(index)].get();
  run.cursors.emplace_back(channel, HostAccess::NewCursor(cursor, &run.halt));
  return run.cursors.back().second;
}

void Analyzer::ReportProgressWhenHalted() {
  if (halt_.load(std::memory_order_acquire) == host_detail::kStopRequested)
    throw RunEnded{host::RunState::Stopped, "stopped by the host"};
  throw RunEnded{host::RunState::Failed, "progress was reported outside a run"};
}

void Analyzer::KillThread() {
  Impl& run = *impl_;
  std::lock_guard<std::mutex> lock(run.control);
  if (!run.thread.joinable()) return;
  if (run.thread.get_id() == std::this_thread::get_id()) {
    // The worker stopping itself: its next host call ends the run.
    run.halt.store(host_detail::kStopRequested, std::memory_order_release);
    return;
  }
  int expected = host_detail::kRunning;
  // Only a running state is replaced, so a run that is already over keeps its own state.
  run.halt.compare_exchange_strong(expected, host_detail::kStopRequested,
                                   std::memory_order_acq_rel);
  // Has to follow the change of halt: a cursor waiting for live data sleeps on the capture and
  // rechecks halt only once woken, so otherwise the join could hang.
  if (run.run_capture) HostAccess::Of(*run.run_capture).WakeAll();
  run.thread.join();
}
