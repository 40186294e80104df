/*
 * Reads a file or standard input, waiting no longer than the caller allows. The constructor sets
 * up a ReadAhead for a regular file; anything else is polled and read directly in Read(). Both
 * ways add to bytes_read_ and throw read errors under the input's name.
 */
#include "FileInput.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppError.h"
#include "Interrupt.h"

FileInput::FileInput(const std::string& path) {
  if (path == "-") {
    name_ = "<stdin>";
    fd_ = STDIN_FILENO;
  } else {
    name_ = path;
    fd_ = Interrupt::Open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw AppError::Failure(name_ + ": " + std::strerror(errno));
    owned_ = true;
  }
  struct stat info = {};
  if (::fstat(fd_, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      // The destructor does not run when the constructor throws.
      if (owned_) ::close(fd_);
      throw AppError::Failure(name_ + ": " + std::strerror(EISDIR));
    }
    if (S_ISREG(info.st_mode)) {
      regular_ = true;
      size_ = static_cast<uint64_t>(info.st_size);
      ahead_ = std::make_unique<ReadAhead>(fd_);
    }
  }
}

FileInput::~FileInput() {
  // The reading ahead uses fd_, so it ends before fd_ is closed.
  ahead_.reset();
  if (owned_) ::close(fd_);
}

void FileInput::StopReading() {
  ahead_.reset();
  // Without this, Read() would find no ahead_ and go on to poll and read the file directly.
  stopped_ = true;
}

long FileInput::Read(char* buffer, size_t size, int timeout_ms) {
  if (stopped_) return 0;
  if (ahead_) {
    int error = 0;
    const long n = ahead_->Read(buffer, size, timeout_ms, error);
    if (error != 0) throw AppError::Failure(name_ + ": " + std::strerror(error));
    if (n > 0) bytes_read_ += static_cast<uint64_t>(n);
    return n;
  }
  struct pollfd ready = {fd_, POLLIN, 0};
  const int polled = ::poll(&ready, 1, timeout_ms);
  if (polled == 0 || (polled < 0 && errno == EINTR)) return -1;
  // A hang-up wakes poll() as well; read() then returns 0, the end.
  const ssize_t n = ::read(fd_, buffer, size);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return -1;
    throw AppError::Failure(name_ + ": " + std::strerror(errno));
  }
  bytes_read_ += static_cast<uint64_t>(n);
  return static_cast<long>(n);
}
