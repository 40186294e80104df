#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppError.h"
#include "FileIdentity.h"
#include "Interrupt.h"

namespace {

constexpr size_t kCopyChunk = size_t{1} << 16;

// Writes all of it, going on after signals; Ctrl-C throws AppError (interrupted) once `size`
// bytes are out or the write stalls on it. Returns 0 or the errno of the write that failed.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (Interrupt::Requested()) throw AppError::Interrupted();
      continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporary files that runs writing `base` in `folder` left behind when they were
// killed. A run holds a lock on its temporary file for as long as it writes it, and the kernel
// drops the lock when the run ends however it ends; so a file that can be locked is no run's.
void RemoveAbandoned(const std::string& folder, const std::string& base) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;  // making our own file says why, if it matters
  const std::string prefix = "." + base + ".partial-";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    // Never a FIFO's open that waits, nor a symlink followed elsewhere.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) fd = ::openat(::dirfd(dir), name.c_str(), O_WRONLY | flags);
    if (fd < 0) continue;
    struct stat held = {}, named = {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(::dirfd(dir), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// The permission bits a new file gets from open(..., 0666).
unsigned NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

}  // namespace

OutputFile::OutputFile(const std::string& path) {
  if (path == "-") {
    name_ = "<stdout>";
    mode_ = Mode::kStandardOutput;
    const char* tmp = std::getenv("TMPDIR");
    MakeTemporary(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "analyzer-host-stdout", false,
                  0600, 0, 0);
    return;
  }
  name_ = path;
  target_ = path;
  struct stat info = {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) Fail(EISDIR);
    if (!S_ISREG(info.st_mode)) {
      // A device, a FIFO, a socket: written in place. Opening a FIFO would wait for its reader,
      // so only the permission is looked at now.
      if (::access(path.c_str(), W_OK) != 0) Fail(errno);
      mode_ = Mode::kInPlace;
      write_path_ = path;
      return;
    }
    if (::access(path.c_str(), W_OK) != 0) Fail(errno);
    // The file a symlink names is the one replaced; the symlink stays.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) target_ = resolved;
    MakeTemporary(Folder(target_), BaseName(target_), true, info.st_mode & 07777,
                  static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_gid));
    return;
  }
  if (errno != ENOENT) Fail(errno);
  // A symlink that names no file yet: the file it names is made, as cp does, and the link stays.
  target_ = FileIdentity::MadeThrough(path);
  if (target_.empty()) Fail(errno);
  MakeTemporary(Folder(target_), BaseName(target_), false, NewFileMode(), 0, 0);
}

OutputFile::~OutputFile() {
  RemoveTemporary();
}

void OutputFile::MakeTemporary(const std::string& folder, const std::string& base, bool keep_mode,
                               unsigned mode, unsigned uid, unsigned gid) {
  RemoveAbandoned(folder, base);
  const std::string name = folder + "/." + base + ".partial-XXXXXX";
  for (int attempt = 0; fd_ < 0; ++attempt) {
    std::vector<char> writable(name.begin(), name.end());
    writable.push_back('\0');
    const int fd = ::mkostemp(writable.data(), O_CLOEXEC);
    if (fd < 0) Fail(errno);
    // Locked, and still there once locked: another run's cleaning may have found the file
    // between its making and its locking (where locks are not to be had, nobody cleans).
    struct stat info = {};
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if ((locked || errno != EWOULDBLOCK) && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
      fd_ = fd;
      write_path_ = writable.data();
    } else {
      ::close(fd);
      if (attempt == 100) Fail(EAGAIN);
    }
  }
  signal_slot_ = Interrupt::RemoveOnSignal(write_path_);
  ::fchmod(fd_, static_cast<mode_t>(mode));
  if (keep_mode) {
    // As the file it replaces, where the system lets us (root, or a group of ours).
    if (::fchown(fd_, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) {
      if (::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(gid)) == 0) {
        ::fchmod(fd_, static_cast<mode_t>(mode));  // a change of group clears set-id bits
      }
    } else {
      ::fchmod(fd_, static_cast<mode_t>(mode));
    }
  }
}

void OutputFile::Write(const std::string& text) {
  if (mode_ == Mode::kInPlace) {
    const int fd = Interrupt::Open(write_path_, O_WRONLY | O_CLOEXEC);
    if (fd < 0) Fail(errno);
    const int error = WriteAll(fd, text.data(), text.size());
    const bool closed = ::close(fd) == 0;
    if (error != 0) Fail(error);
    if (!closed) Fail(errno);
    return;
  }
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) Fail(errno);
  const int error = WriteAll(fd_, text.data(), text.size());
  if (error != 0) Fail(error);
}

void OutputFile::Commit() {
  if (committed_) return;
  if (mode_ == Mode::kInPlace) {
    committed_ = true;
    return;
  }
  if (mode_ == Mode::kStandardOutput) {
    CopyToStandardOutput();
    RemoveTemporary();
    committed_ = true;
    return;
  }
  const int fd = fd_;
  fd_ = -1;
  // The lock belongs to the open file, so a duplicate keeps it past the close (which reports
  // write errors some file systems defer) until the rename: until then the file is ours.
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const bool closed = ::close(fd) == 0;
  const int close_error = errno;
  const bool renamed = closed && ::rename(write_path_.c_str(), target_.c_str()) == 0;
  const int rename_error = errno;
  if (held >= 0) ::close(held);
  if (!closed) Fail(close_error);
  if (!renamed) Fail(rename_error);
  Interrupt::Unregister(signal_slot_);
  signal_slot_ = -1;
  committed_ = true;
}

// Standard output keeps what it held before if the copy fails, where it can: a regular file is
// cut back to where the document began.
void OutputFile::CopyToStandardOutput() {
  struct stat info = {};
  const bool regular = ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
  off_t start = 0;
  if (regular) {
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    start =
        flags >= 0 && (flags & O_APPEND) != 0 ? info.st_size : ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
  }
  const auto undo = [&] {
    if (regular && start >= 0 && ::ftruncate(STDOUT_FILENO, start) == 0) {
      ::lseek(STDOUT_FILENO, start, SEEK_SET);
    }
  };
  if (::lseek(fd_, 0, SEEK_SET) != 0) Fail(errno);
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR && !Interrupt::Requested()) continue;
    if (n < 0) {
      const int error = errno;
      undo();
      if (error == EINTR) throw AppError::Interrupted();
      Fail(error);
    }
    if (n == 0) return;
    int error = 0;
    try {
      error = WriteAll(STDOUT_FILENO, buffer.data(), static_cast<size_t>(n));
    } catch (const AppError&) {
      undo();
      throw;
    }
    if (error == EPIPE) throw AppError::BrokenPipe();
    if (error != 0) {
      undo();
      Fail(error);
    }
  }
}

void OutputFile::RemoveTemporary() {
  // Removed while still locked, so that no other run's cleaning takes it meanwhile.
  if (!committed_ && mode_ != Mode::kInPlace && !write_path_.empty()) {
    ::unlink(write_path_.c_str());
    write_path_.clear();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  Interrupt::Unregister(signal_slot_);
  signal_slot_ = -1;
}

void OutputFile::Fail(int error) const {
  throw AppError::Failure(name_ + ": " + std::strerror(error != 0 ? error : EIO));
}
