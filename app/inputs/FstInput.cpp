#include "FstInput.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "AppError.h"

namespace {

// The descriptor the FST reaches fst2vcd on, named to it as /proc/self/fd/3: a path of ours
// rather than the user's, which fst2vcd could take for an option.
constexpr int kFstFd = 3;
constexpr const char* kFstPath = "/proc/self/fd/3";
constexpr size_t kSpoolChunk = size_t{1} << 16;
constexpr int kSpoolRounds = 64;
constexpr size_t kMaxMessage = 200;

void WriteAll(int fd, const char* data, size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw AppError::Failure(
          name +
          ": cannot keep the FST dump in a temporary file for fst2vcd: " + std::strerror(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The first line of what the child wrote, printable, cut, with our descriptor path given back
// the capture's name.
std::string FirstLine(std::FILE* file, const std::string& name) {
  if (file == nullptr) return std::string();
  std::rewind(file);
  std::string line;
  for (int c; (c = std::fgetc(file)) != EOF && c != '\n' && line.size() < kMaxMessage;)
    line += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  for (size_t at; (at = line.find(kFstPath)) != std::string::npos;)
    line.replace(at, std::strlen(kFstPath), name);
  return line;
}

}  // namespace

FstInput::FstInput(ByteInput& source, int file_fd, std::string name, std::string head)
    : source_(source), name_(std::move(name)), program_(ChildProcess::Find("fst2vcd")) {
  if (program_.empty()) {
    throw AppError::Failure(name_ +
                            ": an FST dump, which is read through GTKWave's fst2vcd; it is not "
                            "installed (Debian package gtkwave)");
  }
  errors_.reset(std::tmpfile());
  if (!errors_)
    throw AppError::Failure(name_ + ": cannot make a temporary file: " + std::strerror(errno));
  if (file_fd >= 0) {
    Start(file_fd);
    return;
  }
  spool_.reset(std::tmpfile());
  if (!spool_)
    throw AppError::Failure(name_ + ": cannot make a temporary file: " + std::strerror(errno));
  WriteAll(fileno(spool_.get()), head.data(), head.size(), name_);
}

FstInput::~FstInput() = default;

void FstInput::Start(int fd) {
  try {
    child_ = std::make_unique<ChildProcess>(program_, std::vector<std::string>{"fst2vcd", kFstPath},
                                            fileno(errors_.get()), fd, kFstFd);
  } catch (const std::system_error& error) {
    throw AppError::Failure(name_ + ": cannot run " + program_ + ": " +
                            std::strerror(error.code().value()));
  }
}

// Keeps what the source has; starts fst2vcd once it has ended. -1 while the source goes on.
long FstInput::Spool(int timeout_ms) {
  std::vector<char> chunk(kSpoolChunk);
  // A source that never waits (decompressed bytes) still hands back now and then, so that the
  // caller sees a Ctrl-C.
  for (int round = 0;; ++round) {
    if (round == kSpoolRounds) return -1;
    const long n = source_.Read(chunk.data(), chunk.size(), timeout_ms);
    if (n < 0) return -1;
    if (n == 0) break;
    WriteAll(fileno(spool_.get()), chunk.data(), static_cast<size_t>(n), name_);
  }
  Start(fileno(spool_.get()));
  return 0;
}

void FstInput::Fail(const std::string& outcome) {
  const std::string said = FirstLine(errors_.get(), name_);
  throw AppError::Failure(name_ + ": fst2vcd could not convert this FST dump (" + outcome + ")" +
                          (said.empty() ? std::string() : ": " + said));
}

long FstInput::Read(char* buffer, size_t size, int timeout_ms) {
  if (ended_) return 0;
  if (!child_ && Spool(timeout_ms) < 0) return -1;
  struct pollfd ready = {child_->OutputFd(), POLLIN, 0};
  const int polled = ::poll(&ready, 1, timeout_ms);
  if (polled == 0 || (polled < 0 && errno == EINTR)) return -1;
  const ssize_t n = ::read(child_->OutputFd(), buffer, size);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return -1;
    throw AppError::Failure(name_ + ": reading fst2vcd's output: " + std::strerror(errno));
  }
  if (n > 0) return static_cast<long>(n);
  const std::string outcome = child_->Wait();
  if (!outcome.empty()) Fail(outcome);
  ended_ = true;
  return 0;
}
