/*
 * Moves a capture's bytes from its input to the reader of its format, at most one chunk per
 * Pump(). The first Pump() makes the reader, since the sink is known only then. Once go_parallel_
 * supplies a parallel reader, later calls only drive that one.
 */
#include "FileSource.h"

#include <utility>

#include "AppError.h"
#include "CaptureError.h"

namespace {
constexpr size_t kChunk = size_t{1} << 18;
}  // namespace

FileSource::FileSource(std::unique_ptr<CaptureInput> input, MakeReader make_reader,
                       GoParallel go_parallel)
    : input_(std::move(input)),
      make_reader_(std::move(make_reader)),
      go_parallel_(std::move(go_parallel)) {}

FileSource::~FileSource() {
  // The threads read for the reader, and the reader may look at the input.
  parallel_.reset();
  reader_.reset();
}

bool FileSource::Pump(CaptureSink& sink, int timeout_ms) {
  if (ended_) return true;
  if (!reader_) {
    reader_ = make_reader_(sink, *input_);
    buffer_.resize(kChunk);
  }
  try {
    if (parallel_) {
      parallel_->Pump(timeout_ms);
      ended_ = parallel_->Finished();
      return ended_;
    }
    // What is left of a chunk is fed before more is read.
    if (kept_ == kept_end_) {
      const long n = input_->Read(buffer_.data(), buffer_.size(), timeout_ms);
      if (n < 0) return false;  // nothing yet, or a signal the caller looks at
      if (n == 0) {
        reader_->Finish();
        ended_ = true;
        return true;
      }
      kept_ = 0;
      kept_end_ = static_cast<size_t>(n);
    }
    // Noted once per call. If a 10000-byte chunk begins the capture in its second piece, this call
    // stops at 8192 and the next one feeds the other 1808 at once.
    const bool begun = reader_->Begun();
    while (kept_ < kept_end_) {
      const size_t size = begun ? kept_end_ - kept_ : std::min(kBeforeBegun, kept_end_ - kept_);
      reader_->Feed(buffer_.data() + kept_, size);
      kept_ += size;
      if (!begun && reader_->Begun()) break;
    }
    if (go_parallel_) {
      parallel_ = go_parallel_(*reader_, *input_);
      if (parallel_) {
        go_parallel_ = nullptr;
        // The rest, from where the reader stopped, is read again from the file.
        kept_ = kept_end_;
        input_->StopReading();
      }
    }
  } catch (const CaptureError& error) {
    throw AppError::Failure(Name() + (error.line() != 0 ? ":" + std::to_string(error.line()) : "") +
                            ": " + error.what());
  }
  return ended_;
}

CaptureSource::Progress FileSource::GetProgress() const {
  return {Progress::Unit::kBytes, parallel_ ? parallel_->BytesRead() : input_->BytesRead(),
          input_->Size()};
}

void FileSource::UseOnly(const std::vector<bool>& in_use) {
  // Before the first Pump() there is no reader, and the call has no effect.
  if (reader_) reader_->UseOnly(in_use);
}
