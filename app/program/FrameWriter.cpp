#include "FrameWriter.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppError.h"
#include "Interrupt.h"
#include "host/ResultsAccess.h"

namespace {

// Lines are gathered up to this size before a write.
constexpr size_t kBatch = size_t{1} << 16;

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
  char line[64];
  for (; written_ < committed; ++written_) {
    const Frame frame = results.GetFrame(written_);
    const std::vector<std::string> texts = host::MakeFrameTableText(results, written_, radix_);
    std::snprintf(line, sizeof line, "%" PRIu64 "\t%" PRIu64 "\t", frame.start_sample,
                  frame.end_sample);
    pending_ += line;
    if (!texts.empty()) pending_ += texts.front();
    pending_ += '\n';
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
  size_t done = 0;
  size_t end = pending_.size();
  const auto stop_at_line_end = [&] {
    if (done == 0 || pending_[done - 1] == '\n') {
      end = done;
    } else {
      end = pending_.find('\n', done) + 1;
    }
  };
  int error = 0;
  while (done < end) {
    const ssize_t n = ::write(fd_, pending_.data() + done, end - done);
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
  const bool interrupted = end < pending_.size();
  if (error == 0) {
    if (regular_) whole_ += static_cast<off_t>(done);
    pending_.clear();
    if (interrupted) throw AppError::Interrupted();
    return;
  }
  // Cut a regular file back to its last whole line: a partial line is worse than none.
  if (regular_) {
    const size_t last = done == 0 ? std::string::npos : pending_.rfind('\n', done - 1);
    whole_ += last == std::string::npos ? 0 : static_cast<off_t>(last + 1);
    if (::ftruncate(fd_, whole_) == 0) ::lseek(fd_, whole_, SEEK_SET);
  }
  pending_.clear();
  if (error == EPIPE) {
    broken_ = true;
    return;
  }
  throw AppError::Failure(name_ + ": " + std::strerror(error));
}
