/*
 * Gives the defaults for a source that is read only when it is pumped: starting it and asking it
 * to stop do nothing, and the questions answer no, none or empty.
 */
#include "CaptureSource.h"

CaptureSource::~CaptureSource() = default;

void CaptureSource::Start() {}

void CaptureSource::RequestStop() {}

bool CaptureSource::StopRequested() const {
  return false;
}

bool CaptureSource::Continuous() const {
  return false;
}

std::string CaptureSource::Failure() const {
  return {};
}

bool CaptureSource::TriggerWanted() const {
  return false;
}

std::optional<uint64_t> CaptureSource::TriggerSample() const {
  return std::nullopt;
}

CaptureSource::Queued CaptureSource::GetQueued() const {
  return {};
}

bool CaptureSource::RateOptionIsFallback() const {
  return false;
}
