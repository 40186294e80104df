#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

#include "AnalyzerResults.h"
#include "FrameLines.h"

// Writes the --frames table: a header line "start<TAB>end<TAB>text", then one line per frame in
// frame order (FrameLines). Frames are written as the analyzer commits them, so a capture
// arriving through a pipe shows its frames as it goes; many at once are put together on a few
// threads while the lines before them are written.
//
// Whatever stops the table leaves whole lines: a write interrupted by a signal goes on, Ctrl-C
// is honoured at the end of the line being written, and after a write error a regular file is
// cut back to its last whole line. When standard output's reader goes away (a broken pipe), the
// table ends quietly: Broken() tells, and the frames that follow are dropped.
class FrameWriter {
 public:
  // "-" is standard output. Throws AppError (failure) when the file cannot be made, and
  // (interrupted) on Ctrl-C while a FIFO's open waits for its reader.
  FrameWriter(const std::string& path, DisplayBase radix);
  ~FrameWriter();

  // Writes the frames committed since the last call, of one results object. Throws AppError:
  // failure on a write error, interrupted on Ctrl-C (after a whole line).
  void WriteCommitted(AnalyzerResults& results);
  // The same, for a thread with more to do meanwhile: what is not ready yet is written by a later
  // call (the last one WriteCommitted).
  void WriteReady(AnalyzerResults& results);
  // Flushes and closes. Throws AppError when anything could not be written.
  void Close();

  uint64_t Written() const { return written_; }
  bool Broken() const { return broken_; }

  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

 private:
  void Write(AnalyzerResults& results, bool all);
  void Flush();

  std::string name_;
  DisplayBase radix_;
  int fd_ = -1;
  bool owned_ = false;
  bool regular_ = false;
  off_t whole_ = 0;  // where the last whole line written ends, in a regular file
  bool broken_ = false;
  std::string pending_;  // the lines not yet written, in room for a batch more
  uint64_t written_ = 0;
  unsigned threads_;                   // to put many lines together on; none: all on this one
  std::unique_ptr<FrameLines> lines_;  // started at the first call that has many
  uint64_t queued_ = 0;                // the frames written or handed to lines_
};
