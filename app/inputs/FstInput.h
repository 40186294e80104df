#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "ByteInput.h"
#include "ChildProcess.h"

// An FST dump (GTKWave's compressed format, which Verilator's --trace-fst and GTKWave's vcd2fst
// write) read as the value change dump that GTKWave's own converter, fst2vcd, streams from it.
//
// fst2vcd runs as a child process and its output is read as it comes, so the conversion, the
// reading and the analysis overlap. FST is read from its end first, so fst2vcd needs the whole
// file: a regular file is handed over as it is; anything else (a pipe, decompressed bytes) is
// first kept in an unnamed temporary file. Nothing is left behind on disk in either case.
class FstInput : public ByteInput {
 public:
  // `head`: bytes already read from the start of `source`. `file_fd`: a descriptor of the regular
  // file the source reads, or -1 when it is not one. `name` is for messages. Throws AppError
  // (failure) naming the Debian package when fst2vcd is not installed.
  FstInput(ByteInput& source, int file_fd, std::string name, std::string head);
  ~FstInput() override;

  // Throws AppError (failure) when fst2vcd fails, with what ended it and the first line it wrote
  // to its standard error.
  long Read(char* buffer, size_t size, int timeout_ms) override;

  FstInput(const FstInput&) = delete;
  FstInput& operator=(const FstInput&) = delete;

 private:
  long Spool(int timeout_ms);
  void Start(int fd);
  [[noreturn]] void Fail(const std::string& outcome);

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  using File = std::unique_ptr<std::FILE, Closer>;

  ByteInput& source_;
  std::string name_;
  std::string program_;
  File errors_;                          // the child's standard error
  File spool_;                           // the FST from a source that is not a regular file
  std::unique_ptr<ChildProcess> child_;  // declared last: ends first, before its files close
  bool ended_ = false;
};
