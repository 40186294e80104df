#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ByteInput.h"
#include "ReadAhead.h"

// The bytes of a file, or of standard input for "-", as they are. Reads with the operating
// system's read(), waiting with poll(), so that a pipe delivers what it has as soon as it has it;
// a regular file is read ahead on a thread of its own (ReadAhead).
class FileInput : public ByteInput {
 public:
  // Throws AppError (failure) naming the file and the reason when it cannot be opened.
  explicit FileInput(const std::string& path);
  ~FileInput() override;

  // The name for messages: the path as given, "<stdin>" for standard input.
  const std::string& Name() const { return name_; }

  long Read(char* buffer, size_t size, int timeout_ms) override;

  // True for a regular file (which can be read again from its start through Fd()).
  bool IsRegular() const { return regular_; }
  int Fd() const { return fd_; }
  // The file's size when it is a regular file, else 0.
  uint64_t Size() const { return size_; }
  uint64_t BytesRead() const { return bytes_read_; }
  // No more is read from here on: the thread reading ahead stops and frees what it holds, and
  // Read() returns 0 as at the end.
  void StopReading();

  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

 private:
  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  bool regular_ = false;
  uint64_t size_ = 0;
  uint64_t bytes_read_ = 0;
  bool stopped_ = false;
  std::unique_ptr<ReadAhead> ahead_;  // for a regular file
};
