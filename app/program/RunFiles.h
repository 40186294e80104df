#pragma once

#include <cstddef>
#include <string>

#include "CommandLine.h"

// The files a run names besides its capture: the settings string it reads, and the check that
// no output is a file the run reads or another output. Both throw AppError naming the file.
class RunFiles {
 public:
  // The whole settings file at `path` (at most kMaxSettings bytes). Ctrl-C while it waits on
  // the file (a FIFO) throws AppError::Interrupted.
  static std::string ReadSettings(const std::string& path);

  // Refuses (usage) an output that is the capture, the settings read, the module or another
  // output, before anything is opened: writing it would destroy what the run reads, or one
  // output would cut another. Two outputs to standard output are refused too.
  static void CheckApart(const Options& options, const std::string& module_path);

  static constexpr size_t kMaxSettings = size_t{1} << 20;
};
