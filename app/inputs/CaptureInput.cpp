#include "CaptureInput.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "AppError.h"
#include "CaptureFormats.h"
#include "FstInput.h"
#include "GzipInput.h"

namespace {

// gzip inside gzip is legal; more layers than this are not what any tool writes.
constexpr size_t kMaxLayers = 4;

using Kind = CaptureFormats::Content;

}  // namespace

CaptureInput::CaptureInput(const std::string& path, Content content)
    : file_(path), top_(&file_), detected_(content == Content::kAsItIs) {}

CaptureInput::~CaptureInput() {
  // The last decoder reads the one before it: end them from the top.
  while (!decoders_.empty())
    decoders_.pop_back();
}

// Reads the start of top_ until its content is known, stacking a decoder for each layer of
// compression. False while more bytes are needed and none came in time.
bool CaptureInput::Detect(int timeout_ms) {
  while (!detected_) {
    Kind kind = CaptureFormats::Classify(head_, top_ended_);
    // libsigrok reads a session from its file alone: in a stream it is just bytes, no dump.
    if (kind == Kind::kSession) kind = Kind::kPlain;
    if (kind == Kind::kUndecided) {
      char bytes[CaptureFormats::kLongestMagic];
      const long n = top_->Read(bytes, CaptureFormats::kLongestMagic - head_.size(), timeout_ms);
      if (n < 0) return false;
      if (n == 0) top_ended_ = true;
      head_.append(bytes, static_cast<size_t>(n));
      continue;
    }
    if (kind == Kind::kPlain) {
      detected_ = true;
    } else if (decoders_.size() == kMaxLayers) {
      throw AppError::Failure(Name() + ": compressed more than " + std::to_string(kMaxLayers) +
                              " times over");
    } else if (kind == Kind::kGzip) {
      decoders_.push_back(std::make_unique<GzipInput>(*top_, Name(), std::move(head_)));
    } else {
      const int file_fd = top_ == &file_ && file_.IsRegular() ? file_.Fd() : -1;
      decoders_.push_back(std::make_unique<FstInput>(*top_, file_fd, Name(), std::move(head_)));
      followed_ = false;  // fst2vcd reads the file itself
      detected_ = true;
    }
    if (!decoders_.empty() && top_ != decoders_.back().get()) {
      top_ = decoders_.back().get();
      head_.clear();
      top_ended_ = false;
    }
  }
  return true;
}

long CaptureInput::Read(char* buffer, size_t size, int timeout_ms) {
  if (!Detect(timeout_ms)) return -1;
  if (!head_.empty()) {
    const size_t n = std::min(size, head_.size());
    std::memcpy(buffer, head_.data(), n);
    head_.erase(0, n);
    return static_cast<long>(n);
  }
  if (top_ended_) return 0;
  return top_->Read(buffer, size, timeout_ms);
}
