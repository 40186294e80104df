#pragma once

#include "RunOutputs.h"

class OutputFile;

// --export: the analyzer's own export of the finished run (its WriteExportFile, through the host
// library), into the document's temporary file, with a progress bar that Ctrl-C stops.
class ExportWriter {
 public:
  // A RunOutputs::Writer. Throws AppError (failure) when the analyzer made no results, or
  // reported that it could not write its export.
  static bool Write(OutputFile& out, const FinishedRun& run, const RunOutputs::Context& context);
};
