/*
 * Writes frames as tab-separated lines. written_ is both the count and the index of the next
 * frame, so each WriteCommitted() continues where the last one stopped. Stream errors become
 * AppError, and Close() must be called to learn of a failed last write.
 */
#include "FrameWriter.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "AppError.h"
#include "host/ResultsAccess.h"

FrameWriter::FrameWriter(const std::string& path, DisplayBase radix) : radix_(radix) {
  if (path == "-") {
    name_ = "<stdout>";
    file_ = stdout;
  } else {
    name_ = path;
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) throw AppError::Failure(name_ + ": " + std::strerror(errno));
    owned_ = true;
  }
  std::fputs("start\tend\ttext\n", file_);
  Check();
}

FrameWriter::~FrameWriter() {
  if (owned_ && file_ != nullptr) std::fclose(file_);
}

void FrameWriter::WriteCommitted(AnalyzerResults& results) {
  const uint64_t committed = results.GetNumFrames();
  if (written_ == committed) return;
  for (; written_ < committed; ++written_) {
    const Frame frame = results.GetFrame(written_);
    const std::vector<std::string> texts = host::MakeFrameTableText(results, written_, radix_);
    // An analyzer may give no text; the line keeps its three columns then.
    std::fprintf(file_, "%" PRIu64 "\t%" PRIu64 "\t%s\n", frame.start_sample, frame.end_sample,
                 texts.empty() ? "" : texts.front().c_str());
  }
  // Whoever reads the table through a pipe sees each batch as the analysis makes it.
  std::fflush(file_);
  Check();
}

void FrameWriter::Close() {
  if (file_ == nullptr) return;
  const bool flushed = std::fflush(file_) == 0;
  const int error = errno;
  const bool failed = !flushed || std::ferror(file_) != 0;
  bool closed = true;
  // Standard output is flushed but left open, as it is not owned.
  if (owned_) closed = std::fclose(file_) == 0;
  // Cleared before the throw, so that neither a second Close() nor the destructor closes the
  // stream again.
  file_ = nullptr;
  if (failed || !closed) {
    throw AppError::Failure(name_ + ": " + std::strerror(error != 0 ? error : EIO));
  }
}

void FrameWriter::Check() {
  if (std::ferror(file_) != 0) {
    const int error = errno != 0 ? errno : EIO;
    throw AppError::Failure(name_ + ": " + std::strerror(error));
  }
}
