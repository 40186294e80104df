#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "AnalyzerResults.h"
#include "AnalyzerTypes.h"

// The analyzer's own export, for the viewer's download: the module's WriteExportFile writes it,
// through the host's RunExport, into a new private file in the temporary folder, which is removed
// from the folder at once and read back while the download goes. The export is the same bytes
// --export writes. The results serialise exports, so requests may come at the same time.
class ViewerExport {
 public:
  // Runs the export of the frames committed so far. Throws std::runtime_error, with one sentence,
  // when no file can be made or the analyzer could not write all of it.
  static std::shared_ptr<ViewerExport> Run(AnalyzerResults& results, DisplayBase radix);

  ~ViewerExport();
  uint64_t Size() const { return size_; }
  // Reads up to `length` bytes at `offset`; the count read, 0 at the end, -1 on an error.
  long Read(uint64_t offset, char* buffer, size_t length) const;

  ViewerExport(const ViewerExport&) = delete;
  ViewerExport& operator=(const ViewerExport&) = delete;

 private:
  ViewerExport(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};
