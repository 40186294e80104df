#include "ExportWriter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "AppError.h"
#include "Console.h"
#include "Interrupt.h"
#include "OutputFile.h"
#include "host/ResultsAccess.h"

bool ExportWriter::Write(OutputFile& out, const FinishedRun& run,
                         const RunOutputs::Context& context) {
  if (run.results == nullptr) throw AppError::Failure("the analyzer made no results to export");
  if (Interrupt::Requested()) return false;
  // The results run one export at a time: a download from the viewer must not hold up this one.
  struct HeldDownloads {
    const std::function<void(bool)>& hold;
    ~HeldDownloads() {
      if (hold) hold(false);
    }
  } held{context.hold_exports};
  if (context.hold_exports) context.hold_exports(true);
  Interrupt::SetExportTarget(run.results);
  host::ExportReport report;
  try {
    report = host::RunExport(
        *run.results, out.WritePath(), run.radix, 0,
        [&context](uint64_t completed, uint64_t total) {
          const uint64_t done = std::min(completed + 1, total);
          context.console.Progress(
              "exporting",
              total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total),
              std::to_string(done) + "/" + std::to_string(total) + " frames");
          return Interrupt::Requested();
        });
  } catch (...) {
    Interrupt::SetExportTarget(nullptr);
    throw;
  }
  Interrupt::SetExportTarget(nullptr);
  context.console.ClearProgress();
  // Ctrl-C while the export waited on its file (a FIFO's reader) fails the export too.
  if (report.cancelled || Interrupt::Requested()) return false;
  // What the analyzer reported names the temporary file, if any; the user knows the target, and
  // the cause, where the failed call left one (a full disk).
  if (!report.reported.empty()) {
    throw AppError::Failure(
        out.Name() + ": the analyzer could not write its export" +
        (report.error != 0 ? ": " + std::string(std::strerror(report.error)) : std::string()));
  }
  return true;
}
