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

bool SigrokSource::Wanted(const Options& options) {
  return !options.driver.empty() || !options.input_format.empty();
}

bool SigrokSource::CheckSession(const Options&, const std::function<bool()>&) {
  return true;
}

int SigrokSource::List(const Options&) {
  throw AppError::Usage(kMissing);
}

std::unique_ptr<SigrokSource> SigrokSource::Open(const Options&) {
  throw AppError::Usage(kMissing);
}

void SigrokSource::Start() {}
bool SigrokSource::Pump(CaptureSink&, int) {
  return true;
}
void SigrokSource::RequestStop() {}
void SigrokSource::UseOnly(const std::vector<bool>&) {}
bool SigrokSource::StopRequested() const {
  return false;
}
std::optional<uint64_t> SigrokSource::TriggerSample() const {
  return std::nullopt;
}
uint64_t SigrokSource::SamplesCaptured() const {
  return 0;
}
uint64_t SigrokSource::SamplesQueued() const {
  return 0;
}
uint64_t SigrokSource::BytesQueued() const {
  return 0;
}
std::string SigrokSource::Failure() const {
  return {};
}
