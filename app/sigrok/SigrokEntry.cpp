#include "SigrokEntry.h"

#include "SigrokSource.h"

extern "C" __attribute__((visibility("default"))) const SigrokEntry* edgetally_sigrok_entry() {
  static const SigrokEntry entry = {
      &SigrokSource::List,
      [](const SigrokRequest& request) -> std::unique_ptr<CaptureSource> {
        return SigrokSource::OpenDevice(request);
      },
      [](const SigrokRequest& request) -> std::unique_ptr<CaptureSource> {
        return SigrokSource::OpenInput(request);
      },
      [](const SigrokRequest& request) -> std::unique_ptr<CaptureSource> {
        return SigrokSource::OpenSession(request);
      },
  };
  return &entry;
}
