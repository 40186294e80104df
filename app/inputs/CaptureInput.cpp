#include "CaptureInput.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "AppError.h"
#include "FstInput.h"
#include "GzipInput.h"

namespace {

// A gzip member begins with 1f 8b. An FST file begins with its header block: type 0, then the
// block's length, 329, as a big-endian 64-bit number; or, compressed whole (as GHDL writes it),
// with a wrapper block: type 254, two 64-bit lengths, then a gzip member. No value change dump
// begins with any of these.
constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
constexpr unsigned char kFstMagic[] = {0x00, 0, 0, 0, 0, 0, 0, 0x01, 0x49};
constexpr unsigned char kFstWrapper = 0xfe;
constexpr size_t kFstWrappedGzipAt = 17;
constexpr size_t kLongestMagic = kFstWrappedGzipAt + sizeof kGzipMagic;
// gzip inside gzip is legal; more layers than this are not what any tool writes.
constexpr size_t kMaxLayers = 4;

enum class Kind { kUndecided, kPlain, kGzip, kFst };

// Whether `head` starts with `magic`; kUndecided while it is a shorter prefix of it and more may
// come.
Kind Match(const std::string& head, bool ended, const unsigned char* magic, size_t size,
           Kind kind) {
  const size_t common = std::min(head.size(), size);
  if (std::memcmp(head.data(), magic, common) != 0) return Kind::kPlain;
  if (common == size) return kind;
  return ended ? Kind::kPlain : Kind::kUndecided;
}

Kind Classify(const std::string& head, bool ended) {
  if (head.empty()) return ended ? Kind::kPlain : Kind::kUndecided;
  const auto first = static_cast<unsigned char>(head[0]);
  if (first == kGzipMagic[0]) return Match(head, ended, kGzipMagic, sizeof kGzipMagic, Kind::kGzip);
  if (first == kFstMagic[0]) return Match(head, ended, kFstMagic, sizeof kFstMagic, Kind::kFst);
  if (first == kFstWrapper) {
    if (head.size() <= kFstWrappedGzipAt) return ended ? Kind::kPlain : Kind::kUndecided;
    return Match(head.substr(kFstWrappedGzipAt), ended, kGzipMagic, sizeof kGzipMagic, Kind::kFst);
  }
  return Kind::kPlain;
}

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
    const Kind kind = Classify(head_, top_ended_);
    if (kind == Kind::kUndecided) {
      char bytes[kLongestMagic];
      const long n = top_->Read(bytes, kLongestMagic - head_.size(), timeout_ms);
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
