/*
 * Reduces a path or descriptor to a comparable key, so that different names of one file compare
 * equal. An existing file is keyed by device, inode and type. For a missing one, the symlinks are
 * followed to the name that would be created, and the key is its folder's device and inode plus
 * that name.
 */
#include "FileIdentity.h"

#include <cerrno>
#include <climits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/x" gives "/", "a/b" gives "a".
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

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
  // A dangling symlink stands for the file that writing through it makes.
  const std::string made = MadeThrough(path);
  if (made.empty()) return std::nullopt;
  const size_t slash = made.find_last_of('/');
  identity.name_ = slash == std::string::npos ? made : made.substr(slash + 1);
  // A path ending in a slash leaves no name to create, so it has no identity.
  if (identity.name_.empty() || ::stat(Folder(made).c_str(), &info) != 0) return std::nullopt;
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

std::string FileIdentity::MadeThrough(const std::string& path) {
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat link = {};
    // A missing name ends the chain: this is what creation would make.
    if (::lstat(at.c_str(), &link) != 0) return errno == ENOENT ? at : std::string();
    if (!S_ISLNK(link.st_mode)) return at;
    if (hops == 40) {  // as the kernel counts
      errno = ELOOP;
      return std::string();
    }
    char named[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), named, sizeof named - 1);
    if (n <= 0) {
      // An empty result is no error to readlink, so errno is set here for the caller.
      if (n == 0) errno = ENOENT;
      return std::string();
    }
    named[n] = '\0';
    // A relative target counts from the link's own folder: "a/l" pointing to "b" gives "a/b".
    at = named[0] == '/' ? std::string(named) : Folder(at) + "/" + named;
  }
}

bool FileIdentity::CanClash() const {
  return type_ == 0 || type_ == S_IFREG;
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  // Two files not yet made in one folder share device and inode; only the name tells them apart.
  return device_ == other.device_ && inode_ == other.inode_ && type_ == other.type_ &&
         name_ == other.name_;
}
