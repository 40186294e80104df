#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "AnalyzerResults.h"

// Writes the --frames table: a header line "start<TAB>end<TAB>text", then one line per frame in
// frame order with its start and end samples and the first text of MakeFrameTableText. Frames
// are written as the analyzer commits them, so a capture arriving through a pipe shows its
// frames as it goes.
class FrameWriter {
 public:
  // "-" is standard output. Throws AppError (failure) when the file cannot be made.
  FrameWriter(const std::string& path, DisplayBase radix);
  ~FrameWriter();

  // Writes the frames committed since the last call. Throws AppError on a write error.
  void WriteCommitted(AnalyzerResults& results);
  // Flushes and closes. Throws AppError when anything could not be written.
  void Close();

  uint64_t Written() const { return written_; }

  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

 private:
  void Check();

  std::string name_;
  DisplayBase radix_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  uint64_t written_ = 0;
};
