#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CaptureInput.h"
#include "CaptureReader.h"
#include "CaptureSource.h"
#include "ParallelVcdFile.h"

// A capture read from a file or a pipe: the bytes CaptureInput gives (inflated, converted), fed
// to the reader of the capture's format as they come.
class FileSource final : public CaptureSource {
 public:
  // Makes the reader once the sink is known; the input is there for a reader that may look at
  // the file itself, and outlives the reader.
  using MakeReader =
      std::function<std::unique_ptr<CaptureReader>(CaptureSink& sink, const CaptureInput& input)>;

  // Once the reader has begun the capture, may hand the rest of a regular file to a reader that
  // reads it on several threads (null: the bytes go on as they come).
  using GoParallel = std::function<std::unique_ptr<ParallelVcdFile>(CaptureReader& reader,
                                                                    const CaptureInput& input)>;

  // Until the capture begins, the reader is fed this much at a time and the rest of a chunk
  // waits for the next Pump(): by then the run has said which channels it uses (UseOnly), and a
  // dump's thousands of signals are stored for no more than this of its body.
  static constexpr size_t kBeforeBegun = 4096;

  FileSource(std::unique_ptr<CaptureInput> input, MakeReader make_reader,
             GoParallel go_parallel = nullptr);
  ~FileSource() override;

  const std::string& Name() const override { return input_->Name(); }
  // One chunk at most per call: a stalled pipe returns now and then, so that frames and
  // progress keep up. Returns once the capture has begun, the rest of its chunk read next time.
  bool Pump(CaptureSink& sink, int timeout_ms) override;
  Progress GetProgress() const override;
  void UseOnly(const std::vector<bool>& in_use) override;

  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

 private:
  std::unique_ptr<CaptureInput> input_;
  MakeReader make_reader_;
  std::unique_ptr<CaptureReader> reader_;  // made by the first Pump()
  GoParallel go_parallel_;                 // asked after each chunk until the capture has begun
  std::unique_ptr<ParallelVcdFile> parallel_;
  std::vector<char> buffer_;
  size_t kept_ = 0;  // buffer_ from kept_ to kept_end_: read, not yet fed
  size_t kept_end_ = 0;
  bool ended_ = false;
};
