#include "FrameWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppError.h"
#include "Interrupt.h"

namespace {

// Lines are gathered up to this size before a write, from batches of this many frames (a few KiB
// of lines); the room for them holds a batch more.
constexpr size_t kBatch = size_t{1} << 16;
constexpr size_t kRoom = 2 * kBatch;
constexpr uint64_t kRows = 256;

}  // namespace

FrameWriter::FrameWriter(const std::string& path, DisplayBase radix)
    : radix_(radix), threads_(FrameLines::ThreadsForThisMachine()) {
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
  Write(results, true);
}

void FrameWriter::WriteReady(AnalyzerResults& results) {
  Write(results, false);
}

void FrameWriter::Write(AnalyzerResults& results, bool all) {
  const uint64_t committed = results.GetNumFrames();
  if (broken_) {
    written_ = committed;
    return;
  }
  // Whole pieces go to the threads: from two on, and any once some are there, behind them. The
  // frames short of a piece wait for a later call, or for the last, unless the threads have
  // handed back all they had: then they are written here. So a capture that arrives a few frames
  // at a time is written as it comes, and never in slivers on the threads.
  queued_ = std::max(queued_, written_);
  const bool on_threads = queued_ > written_;
  uint64_t pieces = (committed - queued_) / FrameLines::kPieceFrames;
  if (threads_ == 0 || (!on_threads && pieces < 2)) pieces = 0;
  if (pieces > 0 || on_threads) {
    if (lines_ == nullptr) lines_ = std::make_unique<FrameLines>(threads_, radix_);
    const uint64_t end = all ? committed : queued_ + pieces * FrameLines::kPieceFrames;
    lines_->Queue(results, queued_, end);
    queued_ = end;
    // Each piece is written as the threads put the next ones together.
    const bool went_on = lines_->Take(
        [this](std::string& lines, uint64_t frames) {
          if (pending_.empty())
            pending_.swap(lines);
          else
            pending_.append(lines);
          Flush();
          if (broken_) return false;
          written_ += frames;
          if (Interrupt::Requested()) throw AppError::Interrupted();
          return true;
        },
        all);
    if (!went_on) {
      lines_->Clear();
      written_ = queued_ = committed;
      return;
    }
    if (queued_ > written_) return;
  }
  while (written_ < committed) {
    const uint64_t end = std::min(committed, written_ + kRows);
    FrameLines::Append(results, written_, end, radix_, pending_);
    written_ = end;
    if (pending_.size() >= kBatch) {
      Flush();
      if (broken_) {
        written_ = committed;
        return;
      }
      if (Interrupt::Requested()) throw AppError::Interrupted();
    }
  }
  queued_ = written_;
  // Whoever reads the table through a pipe sees each batch as the analysis makes it.
  Flush();
}

void FrameWriter::Close() {
  if (fd_ < 0) return;
  // Frames still on the threads are left out (after Ctrl-C, say): the table ends a whole line.
  if (lines_ != nullptr) lines_->Clear();
  queued_ = written_;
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
