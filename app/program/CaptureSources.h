#pragma once

#include <memory>

#include "CaptureFormats.h"
#include "CaptureSource.h"
#include "CommandLine.h"

// The source of each capture format (CaptureFormats), as the options ask for it.
class CaptureSources {
 public:
  // What tells the format of the capture the options name.
  static CaptureFormats::Query Query(const Options& options);
  // The source of `format`, not started yet. Throws AppError as the source does when it cannot
  // be opened; a session file is checked whole first, and Ctrl-C meanwhile throws
  // AppError::Interrupted(). Null for CaptureFormats::Format::kNone.
  static std::unique_ptr<CaptureSource> Open(CaptureFormats::Format format, const Options& options);
  // --scan, or --show with --driver: the listing on standard output; the exit status.
  static int ListDevices(const Options& options);
};
