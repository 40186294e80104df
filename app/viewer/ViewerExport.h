#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AnalyzerResults.h"
#include "AnalyzerTypes.h"

// The analyzer's own export, for the viewer's download: the module's WriteExportFile writes it,
// through the host's RunExport, into a new private file in the temporary folder, which is removed
// from the folder at once and kept open while downloads read it. The export is the same bytes
// --export writes. The results serialise exports, so a caller may run one beside --export: the
// second waits for the first.
class ViewerExport {
 public:
  // Asked at every progress report of the analyzer: true stops the export.
  using Cancel = std::function<bool()>;

  // Runs the export of the frames committed so far. Returns null when `cancel` stopped it.
  // Throws std::runtime_error, with one sentence, when no file can be made or the analyzer could
  // not write all of it.
  static std::shared_ptr<ViewerExport> Run(AnalyzerResults& results, DisplayBase radix,
                                           const Cancel& cancel = {});

  ~ViewerExport();
  uint64_t Size() const { return size_; }
  // The open file, read-only; it lives as long as this object. Readers use offsets (pread,
  // sendfile), never the file position, so any number may read it at once.
  int Descriptor() const { return fd_; }

  ViewerExport(const ViewerExport&) = delete;
  ViewerExport& operator=(const ViewerExport&) = delete;

 private:
  ViewerExport(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};
