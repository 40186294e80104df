#pragma once

#include "SigrokEntry.h"

// The program's libsigrok part (app/sigrok), loaded the first time a run needs it, once: a run
// of a dump does not pay for loading libsigrok and what it needs.
class SigrokLoader {
 public:
  // Whether this program was built with libsigrok: without it, nothing is a session file.
  static bool Built();
  // The part's entry, loaded on the first call. Throws AppError: usage when the program was
  // built without libsigrok, failure naming the file and the reason when the part cannot be
  // found or loaded (libsigrok missing from this machine, say).
  static const SigrokEntry& Entry();
};
