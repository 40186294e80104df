#include "FileSource.h"

#include <utility>

#include "AppError.h"
#include "CaptureError.h"

namespace {
constexpr size_t kChunk = size_t{1} << 18;
}  // namespace

FileSource::FileSource(std::unique_ptr<CaptureInput> input, MakeReader make_reader)
    : input_(std::move(input)), make_reader_(std::move(make_reader)) {}

FileSource::~FileSource() {
  // The reader may look at the input: it goes first.
  reader_.reset();
}

bool FileSource::Pump(CaptureSink& sink, int timeout_ms) {
  if (ended_) return true;
  if (!reader_) {
    reader_ = make_reader_(sink, *input_);
    buffer_.resize(kChunk);
  }
  const long n = input_->Read(buffer_.data(), buffer_.size(), timeout_ms);
  if (n < 0) return false;  // nothing yet, or a signal the caller looks at
  try {
    if (n == 0) {
      reader_->Finish();
      ended_ = true;
    } else {
      reader_->Feed(buffer_.data(), static_cast<size_t>(n));
    }
  } catch (const CaptureError& error) {
    throw AppError::Failure(Name() + (error.line() != 0 ? ":" + std::to_string(error.line()) : "") +
                            ": " + error.what());
  }
  return ended_;
}

CaptureSource::Progress FileSource::GetProgress() const {
  return {Progress::Unit::kBytes, input_->BytesRead(), input_->Size()};
}

void FileSource::UseOnly(const std::vector<bool>& in_use) {
  if (reader_) reader_->UseOnly(in_use);
}
