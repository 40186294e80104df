#pragma once

#include <string>

#include "host/AnalyzerDriver.h"

namespace host_detail {

// Thrown by the host library's calls on the analysis thread to end a run; caught only by the
// host's thread wrapper. Deliberately not a std::exception, so that an analyzer catching those
// does not swallow the end of its run.
struct RunEnded {
  host::RunState state;
  std::string reason;
};

}  // namespace host_detail
