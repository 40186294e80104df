#include "FrameWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppError.h"
#include "Interrupt.h"
#include "host/ResultsAccess.h"

namespace {

// Lines are gathered up to this size before a write, from batches of this many frames (a few KiB
// of lines), each one call of the host's; the room for them holds a batch more.
constexpr size_t kBatch = size_t{1} << 16;
constexpr size_t kRoom = 2 * kBatch;
constexpr uint64_t kRows = 256;
// The digits of the largest sample number.
constexpr size_t kDigits = 20;
// Texts up to this long go into a row's line as it is put together.
constexpr size_t kShortText = 64;

}  // namespace

FrameWriter::FrameWriter(const std::string& path, DisplayBase radix) : radix_(radix) {
  if (path == "-") {
    name_ = "<stdout>";
    fd_ = STDOUT_FILENO;
  } else {
    name_ = path;
    fd_ = Interrupt::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw AppError::Failure(name_ + ": " + std::strerror(errno));
    owned_ = true;
  }
  struct stat info = {};
  regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  if (regular_) {
    const int flags = ::fcntl(fd_, F_GETFL);
    whole_ = flags >= 0 && (flags & O_APPEND) != 0 ? info.st_size : ::lseek(fd_, 0, SEEK_CUR);
    if (whole_ < 0) regular_ = false;
  }
  pending_.reserve(kRoom);
  pending_ = "start\tend\ttext\n";
  Flush();
}

FrameWriter::~FrameWriter() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

void FrameWriter::WriteCommitted(AnalyzerResults& results) {
  const uint64_t committed = results.GetNumFrames();
  if (broken_) {
    written_ = committed;
    return;
  }
  // A row costs the analyzer's text and no allocation: the pending lines have room for it.
  const host::FrameTableRow append = [this](uint64_t, const Frame& frame,
                                            const std::vector<std::string>& texts) {
    const char* const text = texts.empty() ? "" : texts.front().data();
    const size_t length = texts.empty() ? 0 : texts.front().size();
    // The line is put together here and added in one piece; a long text is added after it.
    char line[2 * kDigits + 2 + kShortText + 1];
    char* out = std::to_chars(line, line + kDigits, frame.start_sample).ptr;
    *out++ = '\t';
    out = std::to_chars(out, out + kDigits, frame.end_sample).ptr;
    *out++ = '\t';
    if (length <= kShortText) {
      std::memcpy(out, text, length);
      out += length;
      *out++ = '\n';
      pending_.append(line, out);
    } else {
      pending_.append(line, out).append(text, length) += '\n';
    }
    return true;
  };
  while (written_ < committed) {
    const uint64_t rows = host::MakeFrameTableRows(
        results, written_, std::min<uint64_t>(committed - written_, kRows), radix_, append);
    if (rows == 0) break;
    written_ += rows;
    if (pending_.size() >= kBatch) {
      Flush();
      if (broken_) {
        written_ = committed;
        return;
      }
      if (Interrupt::Requested()) throw AppError::Interrupted();
    }
  }
  // Whoever reads the table through a pipe sees each batch as the analysis makes it.
  Flush();
}

void FrameWriter::Close() {
  if (fd_ < 0) return;
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (owned_ && ::close(fd) != 0) {
    throw AppError::Failure(name_ + ": " + std::strerror(errno));
  }
}

// Writes the pending lines. A signal does not cut a line: the write goes on, and on Ctrl-C only
// to the end of the line it is in, after which the interrupt is raised.
void FrameWriter::Flush() {
  const char* const pending = pending_.data();
  const size_t size = pending_.size();
  size_t done = 0;
  size_t end = size;
  const auto stop_at_line_end = [&] {
    if (done == 0 || pending[done - 1] == '\n') {
      end = done;
    } else {
      end = static_cast<size_t>(
          static_cast<const char*>(std::memchr(pending + done, '\n', size - done)) + 1 - pending);
    }
  };
  int error = 0;
  while (done < end) {
    const ssize_t n = ::write(fd_, pending + done, end - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      if (Interrupt::Requested()) stop_at_line_end();
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (Interrupt::Requested()) stop_at_line_end();
      continue;
    }
    error = n < 0 ? errno : EIO;
    break;
  }
  const bool interrupted = end < size;
  if (error == 0) {
    if (regular_) whole_ += static_cast<off_t>(done);
    pending_.clear();
    if (interrupted) throw AppError::Interrupted();
    return;
  }
  // Cut a regular file back to its last whole line: a partial line is worse than none.
  if (regular_) {
    const void* last = done == 0 ? nullptr : ::memrchr(pending, '\n', done);
    whole_ += last == nullptr ? 0 : static_cast<const char*>(last) + 1 - pending;
    if (::ftruncate(fd_, whole_) == 0) ::lseek(fd_, whole_, SEEK_SET);
  }
  pending_.clear();
  if (error == EPIPE) {
    broken_ = true;
    return;
  }
  throw AppError::Failure(name_ + ": " + std::strerror(error));
}
