#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ReadAhead.h"

// The bytes of a capture: a file, or standard input for "-". Reads with the operating system's
// read(), so that a pipe delivers what it has as soon as it has it.
class CaptureInput {
 public:
  // Throws AppError (failure) naming the file and the reason when it cannot be opened.
  explicit CaptureInput(const std::string& path);
  ~CaptureInput();

  // The name for messages: the path as given, "<stdin>" for standard input.
  const std::string& Name() const { return name_; }

  // Reads up to size bytes, waiting at most timeout_ms for them. Returns the count, 0 at the end
  // of the input, or -1 when nothing came in time or a signal interrupted the wait. Throws
  // AppError on a read error.
  long Read(char* buffer, size_t size, int timeout_ms);

  // The file's size when it is a regular file, else 0.
  uint64_t Size() const { return size_; }
  uint64_t BytesRead() const { return bytes_read_; }

  CaptureInput(const CaptureInput&) = delete;
  CaptureInput& operator=(const CaptureInput&) = delete;

 private:
  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  uint64_t size_ = 0;
  uint64_t bytes_read_ = 0;
  std::unique_ptr<ReadAhead> ahead_;  // for a regular file
};
