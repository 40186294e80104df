#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Channel.h"
#include "host/AnalyzerDriver.h"
#include "host/AnalyzerModule.h"
#include "host/CaptureData.h"

// One analyzer of a loaded module, driven as the host drives it: settings loaded from a settings
// string, the worker run on the host's thread over a capture until the data ends.
class ModuleSession {
 public:
  // Creates an analyzer of `module` counting rising edges on `clock`, cleared while `reset` is
  // high (kUnassignedChannel for none). Throws std::runtime_error when the module makes none.
  ModuleSession(const host::AnalyzerModule& module, const Channel& clock, const Channel& reset);
  ~ModuleSession();

  // Runs the worker over the finished capture to its end and returns the frames made. Throws
  // std::runtime_error unless the run ended at the end of the data.
  uint64_t Run(std::shared_ptr<const host::CaptureData> capture, uint32_t sample_rate_hz);

  // The last run's results.
  AnalyzerResults& Results() const;

  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

 private:
  host::AnalyzerPtr analyzer_;
  std::unique_ptr<host::AnalyzerDriver> driver_;
};
