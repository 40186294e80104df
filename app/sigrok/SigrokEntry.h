#pragma once

#include <memory>

#include "CaptureSource.h"
#include "SigrokRequest.h"

// What the program reaches of its libsigrok part, a module of its own that it loads the first
// time a run asks for a device, a session file or one of libsigrok's input formats: libsigrok
// and the libraries it needs take longer to load than most runs of a dump take. The module
// exports one function of C linkage, kSigrokEntryName, that returns its entry; it is built
// with the program and uses the program's own CaptureInput, CaptureSource and AppError, which
// the program exports to it.
struct SigrokEntry {
  // See SigrokSource: List, OpenDevice, OpenInput, OpenSession.
  int (*list)(const SigrokRequest& request);
  std::unique_ptr<CaptureSource> (*open_device)(const SigrokRequest& request);
  std::unique_ptr<CaptureSource> (*open_input)(const SigrokRequest& request);
  std::unique_ptr<CaptureSource> (*open_session)(const SigrokRequest& request);
};

inline constexpr char kSigrokEntryName[] = "edgetally_sigrok_entry";
using SigrokEntryFunction = const SigrokEntry* (*)();
