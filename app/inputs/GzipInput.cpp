/*
 * Inflates gzip data from another ByteInput straight into the caller's buffer. Read() refills
 * input_ when zlib has used it up and loops until there is output, the source has nothing yet, or
 * the data ends. zlib's state points into input_, so input_ is resized only while avail_in is 0,
 * and next_in is set again afterwards.
 */
#include "GzipInput.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include <zlib.h>

#include "AppError.h"

namespace {

// Compressed bytes asked for at once: large enough that inflating, not reading, sets the pace.
constexpr size_t kInputChunk = size_t{1} << 16;
// zlib: 15 window bits, +16 for the gzip wrapper only.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

struct GzipInput::Stream {
  z_stream z = {};
};

GzipInput::GzipInput(ByteInput& source, std::string name, std::string head)
    : source_(source), name_(std::move(name)), stream_(std::make_unique<Stream>()) {
  if (inflateInit2(&stream_->z, kGzipWindowBits) != Z_OK)
    throw AppError::Failure(name_ + ": zlib could not start inflating");
  input_.assign(head.begin(), head.end());
  input_.reserve(kInputChunk);
  // Set after reserve(), which may move the bytes.
  stream_->z.next_in = reinterpret_cast<Bytef*>(input_.data());
  stream_->z.avail_in = static_cast<uInt>(input_.size());
}

GzipInput::~GzipInput() {
  inflateEnd(&stream_->z);
}

long GzipInput::Read(char* buffer, size_t size, int timeout_ms) {
  z_stream& z = stream_->z;
  if (ended_ || size == 0) return 0;
  // zlib counts in uInt; a Read may give less than asked anyway.
  const size_t wanted = std::min<size_t>(size, std::numeric_limits<uInt>::max());
  for (;;) {
    if (z.avail_in == 0 && !source_ended_) {
      input_.resize(kInputChunk);
      const long n = source_.Read(input_.data(), input_.size(), timeout_ms);
      // avail_in is still 0, so the next call asks the source again.
      if (n < 0) return -1;
      input_.resize(static_cast<size_t>(n));
      if (n == 0) source_ended_ = true;
      z.next_in = reinterpret_cast<Bytef*>(input_.data());
      z.avail_in = static_cast<uInt>(input_.size());
    }
    if (z.avail_in == 0 && source_ended_) {
      // The source may end only between members; anywhere else, data is missing.
      if (between_members_) {
        ended_ = true;
        return 0;
      }
      throw AppError::Failure(name_ + ": the compressed data ends early (a truncated .gz file?)");
    }
    if (between_members_) {
      // Another member must start here; zlib tells a wrong header apart below.
      if (inflateReset(&z) != Z_OK) throw AppError::Failure(name_ + ": zlib could not go on");
      between_members_ = false;
      // Counted as the next member starts, so it stays 0 throughout the first.
      ++members_;
    }
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(wanted);
    const int result = inflate(&z, Z_NO_FLUSH);
    const size_t produced = wanted - z.avail_out;
    if (result == Z_STREAM_END) {
      // Bytes after the member stay in avail_in, and the next round or call takes them as the
      // start of another.
      between_members_ = true;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      // total_out starts again at each inflateReset(), so 0 means that a later member failed
      // before giving a byte, as one with a wrong header does.
      if (members_ > 0 && z.total_out == 0) {
        throw AppError::Failure(name_ +
                                ": data after the end of the compressed stream that is not gzip");
      }
      const char* what = z.msg != nullptr ? z.msg : "damaged data";
      throw AppError::Failure(name_ + ": damaged gzip data (" + what + ")");
    }
    // inflate() may take in only header bytes and produce nothing. Returning 0 would then tell the
    // caller that the input had ended, so the loop goes on.
    if (produced > 0) return static_cast<long>(produced);
  }
}
