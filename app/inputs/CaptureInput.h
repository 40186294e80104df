#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteInput.h"
#include "FileInput.h"

// The bytes of a capture: a file, or standard input for "-", decoded by what its content turns
// out to be. A dump may be gzip-compressed (a .vcd.gz; inflated through zlib as it is read) or an
// FST dump (converted by GTKWave's fst2vcd, see FstInput), as its first bytes tell
// (CaptureFormats::Classify); anything else is read as it is. The name or extension of the file
// plays no part. Raw captures are read as they are: their bytes
// may begin like anything.
class CaptureInput {
 public:
  enum class Content { kAsItIs, kDump };

  // Throws AppError (failure) naming the file and the reason when it cannot be opened.
  CaptureInput(const std::string& path, Content content);
  ~CaptureInput();

  // The name for messages: the path as given, "<stdin>" for standard input.
  const std::string& Name() const { return file_.Name(); }

  // Reads up to size decoded bytes, waiting at most timeout_ms for them. Returns the count, 0 at
  // the end of the input, or -1 when nothing came in time or a signal interrupted the wait.
  // Throws AppError (failure), one line naming the file, on a read error or undecodable data.
  long Read(char* buffer, size_t size, int timeout_ms);

  // The file's size when it is a regular file whose reading can be followed, else 0. With
  // BytesRead(), how far through the file the reading is (of the compressed bytes, for gzip).
  uint64_t Size() const { return followed_ ? file_.Size() : 0; }
  uint64_t BytesRead() const { return file_.BytesRead(); }

  // True once the first bytes showed that Read() gives the file's own bytes, and the file is a
  // regular one: only then may the file be looked at directly (say, mapped and scanned ahead).
  bool ReadsRegularFileAsItIs() const {
    return detected_ && decoders_.empty() && file_.IsRegular();
  }
  // The rest of such a file is read elsewhere, from the file itself (ParallelVcdFile): what is
  // read ahead of Read() stops and is freed, and Read() gives nothing more.
  void StopReading() { file_.StopReading(); }

  CaptureInput(const CaptureInput&) = delete;
  CaptureInput& operator=(const CaptureInput&) = delete;

 private:
  bool Detect(int timeout_ms);

  FileInput file_;
  std::vector<std::unique_ptr<ByteInput>>
      decoders_;      // each reads the one before, the first the file
  ByteInput* top_;    // what Read() reads: the file or the last decoder
  std::string head_;  // bytes read from top_ to tell its content, not yet handed on
  bool detected_;
  bool top_ended_ = false;
  bool followed_ = true;
};
