#include "SigrokEntry.h"

#include "SigrokSource.h"

namespace {

// One of SigrokSource's ways of opening, as the entry hands it on: a capture source.
template <std::unique_ptr<SigrokSource> (*open)(const SigrokRequest&)>
std::unique_ptr<CaptureSource> Opened(const SigrokRequest& request) {
  return open(request);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const SigrokEntry* edgetally_sigrok_entry() {
  static const SigrokEntry entry = {&SigrokSource::List, &Opened<&SigrokSource::OpenDevice>,
                                    &Opened<&SigrokSource::OpenInput>,
                                    &Opened<&SigrokSource::OpenSession>};
  return &entry;
}
