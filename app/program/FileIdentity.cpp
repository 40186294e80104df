#include "FileIdentity.h"

#include <cerrno>

#include <sys/stat.h>

std::optional<FileIdentity> FileIdentity::OfPath(const std::string& path) {
  struct stat info = {};
  FileIdentity identity;
  if (::stat(path.c_str(), &info) == 0) {
    identity.device_ = info.st_dev;
    identity.inode_ = info.st_ino;
    identity.type_ = info.st_mode & S_IFMT;
    return identity;
  }
  if (errno != ENOENT) return std::nullopt;
  // A dangling symlink: writing creates the file it points to, whose name is not this one.
  if (::lstat(path.c_str(), &info) == 0) {
    identity.device_ = info.st_dev;
    identity.inode_ = info.st_ino;
    identity.type_ = info.st_mode & S_IFMT;
    return identity;
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  identity.name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (identity.name_.empty() || ::stat(folder.c_str(), &info) != 0) return std::nullopt;
  identity.device_ = info.st_dev;
  identity.inode_ = info.st_ino;
  return identity;
}

std::optional<FileIdentity> FileIdentity::OfDescriptor(int fd) {
  struct stat info = {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  FileIdentity identity;
  identity.device_ = info.st_dev;
  identity.inode_ = info.st_ino;
  identity.type_ = info.st_mode & S_IFMT;
  return identity;
}

bool FileIdentity::CanClash() const {
  return type_ == 0 || type_ == S_IFREG || type_ == S_IFLNK;
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  return device_ == other.device_ && inode_ == other.inode_ && type_ == other.type_ &&
         name_ == other.name_;
}
