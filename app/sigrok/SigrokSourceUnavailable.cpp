// SigrokSource for a build without libsigrok: nothing asks for it by accident (a session file is
// then read as what its options say), and asking for it on purpose is a usage error.
#include "AppError.h"
#include "SigrokSource.h"

// Never made in this build; complete only so that SigrokSource's members can be destroyed.
class SigrokContext {};
class SigrokDevice {};
class SigrokSession {};

namespace {
const char kMissing[] =
    "this analyzer-host was built without libsigrok: no devices, sigrok "
    "sessions or libsigrok input formats";
}  // namespace

void SigrokSource::TriggerFree::operator()(sr_trigger*) const {}
SigrokSource::SigrokSource() = default;
SigrokSource::~SigrokSource() = default;

bool SigrokSource::Built() {
  return false;
}

int SigrokSource::List(const SigrokRequest&) {
  throw AppError::Usage(kMissing);
}

std::unique_ptr<SigrokSource> SigrokSource::OpenDevice(const SigrokRequest&) {
  throw AppError::Usage(kMissing);
}

std::unique_ptr<SigrokSource> SigrokSource::OpenInput(const SigrokRequest&) {
  throw AppError::Usage(kMissing);
}

std::unique_ptr<SigrokSource> SigrokSource::OpenSession(const SigrokRequest&) {
  throw AppError::Usage(kMissing);
}

void SigrokSource::Start() {}
bool SigrokSource::Pump(CaptureSink&, int) {
  return true;
}
CaptureSource::Progress SigrokSource::GetProgress() const {
  return {};
}
void SigrokSource::RequestStop() {}
void SigrokSource::UseOnly(const std::vector<bool>&) {}
bool SigrokSource::StopRequested() const {
  return false;
}
std::optional<uint64_t> SigrokSource::TriggerSample() const {
  return std::nullopt;
}
CaptureSource::Queued SigrokSource::GetQueued() const {
  return {};
}
std::string SigrokSource::Failure() const {
  return {};
}
