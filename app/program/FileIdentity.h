#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

// Which file a name stands for, so that two names of one file (a symlink, "./x" and "x", a hard
// link, standard output redirected to the capture) are known as one before anything is opened
// for writing. Symlinks are followed, a dangling one to the file it would make. A file that does
// not exist yet is known by its folder and its name in it.
class FileIdentity {
 public:
  // The file `path` names; nothing when neither it nor its folder can be looked at (the open
  // that follows reports why).
  static std::optional<FileIdentity> OfPath(const std::string& path);
  // The file open on `fd`.
  static std::optional<FileIdentity> OfDescriptor(int fd);

  // The name of the file that creating `path` makes, following its symlinks (as open(O_CREAT)
  // does): `path` itself when it is no symlink. "" with errno set when that cannot be told (a
  // loop, a link that cannot be read).
  static std::string MadeThrough(const std::string& path);

  // Whether writing to this file could destroy another use of it: true for regular files and
  // for names not yet made; false for FIFOs, devices and sockets, which many may share (two
  // outputs to /dev/null, a capture and an output through one FIFO).
  bool CanClash() const;

  bool operator==(const FileIdentity& other) const;
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }

 private:
  FileIdentity() = default;

  dev_t device_ = 0;
  ino_t inode_ = 0;
  mode_t type_ = 0;   // S_IFMT bits; 0 for a file not yet made
  std::string name_;  // for a file not yet made: its name in the folder device_/inode_
};
