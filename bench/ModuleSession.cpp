/*
 * Creates one analyzer from a module, loads fixed settings into it and runs its worker over a
 * capture. The constructor leaves the driver ready. Run then sets rate and capture, starts the
 * worker and blocks until it ends, and Results reads from the same driver.
 */
#include "ModuleSession.h"

#include <stdexcept>

#include "AnalyzerResults.h"
#include "AnalyzerSettings.h"
#include "SimpleArchive.h"

ModuleSession::ModuleSession(const host::AnalyzerModule& module, const Channel& clock,
                             const Channel& reset)
    : analyzer_(host::MakeAnalyzer(module)) {
  if (!analyzer_) throw std::runtime_error(module.Path() + ": CreateAnalyzer made no analyzer");
  driver_ = std::make_unique<host::AnalyzerDriver>(*analyzer_);
  AnalyzerSettings* settings = driver_->GetSettings();
  if (settings == nullptr) throw std::runtime_error(module.Path() + ": no settings registered");
  // The settings string a host would have stored: clock, reset, rising edge, reset while high,
  // prescaler 1.
  SimpleArchive archive;
  // The archive carries values without field names, so this order must match the order in which
  // the analyzer reads them back.
  archive << "OrvaneEdgetallyAnalyzer";
  archive << clock;
  archive << reset;
  archive << int32_t{0};
  archive << int32_t{1};
  archive << uint32_t{1};
  settings->LoadSettingsString(archive.GetString());
}

ModuleSession::~ModuleSession() {
  // Stop comes before the members go; driver_ is then destroyed ahead of analyzer_, which it was
  // built on.
  if (driver_) driver_->Stop();
}

uint64_t ModuleSession::Run(std::shared_ptr<const host::CaptureData> capture,
                            uint32_t sample_rate_hz) {
  driver_->SetSampleRate(sample_rate_hz);
  driver_->SetCapture(std::move(capture));
  driver_->Start();
  const host::RunState end = driver_->Wait();
  // Any other end state throws, so a partial frame count is never returned.
  if (end != host::RunState::OutOfData) {
    throw std::runtime_error(std::string("the run ended ") + host::RunStateName(end) + ": " +
                             driver_->EndReason());
  }
  return Results().GetNumFrames();
}

AnalyzerResults& ModuleSession::Results() const {
  AnalyzerResults* results = driver_->GetResults();
  if (results == nullptr) throw std::runtime_error("the analyzer made no results");
  return *results;
}
