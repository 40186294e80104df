/*
 * Opens a capture, notes the size of a regular file, and reads it through poll() and read(), so
 * that a caller can tell data, end of input and nothing yet apart.
 */
#include "CaptureInput.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppError.h"
#include "Interrupt.h"

CaptureInput::CaptureInput(const std::string& path) {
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
      // The destructor does not run for a constructor that throws, so the file is closed here.
      if (owned_) ::close(fd_);
      throw AppError::Failure(name_ + ": " + std::strerror(EISDIR));
    }
    if (S_ISREG(info.st_mode)) size_ = static_cast<uint64_t>(info.st_size);
  }
}

CaptureInput::~CaptureInput() {
  if (owned_) ::close(fd_);
}

long CaptureInput::Read(char* buffer, size_t size, int timeout_ms) {
  struct pollfd ready = {fd_, POLLIN, 0};
  const int polled = ::poll(&ready, 1, timeout_ms);
  // Only a timeout or a signal ends here; on any other poll() failure read() decides.
  if (polled == 0 || (polled < 0 && errno == EINTR)) return -1;
  const ssize_t n = ::read(fd_, buffer, size);
  if (n < 0) {
    if (errno == EINTR) return -1;
    throw AppError::Failure(name_ + ": " + std::strerror(errno));
  }
  bytes_read_ += static_cast<uint64_t>(n);
  return static_cast<long>(n);
}
