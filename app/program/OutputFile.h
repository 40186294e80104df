#pragma once

#include <string>

// A document analyzer-host writes whole or not at all: --export, --svg, --settings-out.
//
// A regular file, or a name not yet taken, gets its document through a temporary file in the
// same folder (".NAME.partial-XXXXXX", with the permissions of the file it replaces, or the
// usual ones for a new file), renamed onto the name by Commit() once the document is complete:
// until then the name keeps what it held, and two runs writing one name leave one run's whole
// document. A symlink keeps pointing where it did: the file it names is the one replaced, or
// made when there is none yet (as cp does). A device or a FIFO is written in place and never
// replaced. Standard output ("-") gets the document when it is complete, copied from a
// temporary file in $TMPDIR (or /tmp).
//
// A temporary file is removed when the OutputFile is destroyed without Commit(), and when a
// signal ends the program (see Interrupt). It is locked (flock) for as long as it is ours, so
// that what a killed run left (SIGKILL cannot be caught) is told from a file still being
// written: making a temporary file removes those of the same name that can be locked.
class OutputFile {
 public:
  // Makes ready to write `path`. Throws AppError (failure) naming the file when it cannot be
  // written: a missing or unwritable folder, a folder, a read-only file.
  explicit OutputFile(const std::string& path);
  ~OutputFile();

  // The target for messages: the path as given, "<stdout>" for standard output.
  const std::string& Name() const { return name_; }
  // Where the document is to be written before Commit(): the temporary file, or the target
  // itself when it is written in place.
  const std::string& WritePath() const { return write_path_; }

  // Writes `text` as the whole document. Throws AppError naming the target on a write error.
  void Write(const std::string& text);

  // Puts the finished document in place. Throws AppError: failure naming the target, broken
  // pipe when standard output's reader went away, interrupted by Ctrl-C while copying to a
  // standard output that does not read.
  void Commit();

  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

 private:
  enum class Mode { kReplace, kInPlace, kStandardOutput };

  void MakeTemporary(const std::string& folder, const std::string& base, bool keep_mode,
                     unsigned mode, unsigned uid, unsigned gid);
  void CopyToStandardOutput();
  void RemoveTemporary();
  [[noreturn]] void Fail(int error) const;

  std::string name_;
  std::string target_;  // the file replaced (symlinks resolved)
  std::string write_path_;
  Mode mode_ = Mode::kReplace;
  int fd_ = -1;           // the temporary file, while it is ours
  int signal_slot_ = -1;  // its registration with Interrupt
  bool committed_ = false;
};
