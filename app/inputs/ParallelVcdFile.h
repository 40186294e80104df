#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VcdReader;

// Reads the body of a value change dump in a regular file on several threads: the file from
// where its reader stopped is cut into chunks at timestamp lines (VcdBodyCut), each read apart
// by a worker (VcdReader::ReadChunk) from the file with pread(), and handed to the reader in
// file order on the caller's thread (VcdReader::TakeChunk), which checks each chunk's guesses
// and feeds the chunks whose guesses fail. So the capture, its warnings and the first error are
// those of a serial reading, and the capture is published chunk by chunk while later chunks are
// read. At most a few chunks per worker are held at once, read or waiting to be taken.
//
// The channels the run uses go to the reader (VcdReader::UseOnly) on the caller's thread; chunks
// read before are fed again.
class ParallelVcdFile {
 public:
  struct Options {
    // About; a chunk ends at the next timestamp line. 0: 512 KiB, or 512 bytes a signal for a
    // dump of more than 1024, whose chunks each take its signals' levels on.
    size_t chunk_size = 0;
    unsigned threads = 0;  // 0: as the machine has cores, up to 8
  };

  // Goes on from byte `offset` of the file at `path`, up to which `reader` has been fed and has
  // begun the capture. The reader stays the caller's and must outlive this. Throws AppError
  // (failure) when the file cannot be opened.
  ParallelVcdFile(const std::string& path, uint64_t offset, VcdReader& reader,
                  const Options& options);
  ParallelVcdFile(const std::string& path, uint64_t offset, VcdReader& reader)
      : ParallelVcdFile(path, offset, reader, Options()) {}
  // Stops the workers, which finish the chunk each reads.
  ~ParallelVcdFile();

  // Hands the reader the next chunk in order, waiting at most timeout_ms for it; after the last,
  // calls the reader's Finish(). Throws what the reader throws (CaptureError), and AppError
  // (failure) naming the file when it cannot be read.
  void Pump(int timeout_ms);
  bool Finished() const { return finished_; }

  uint64_t Size() const { return size_; }
  // Of the file, up to the end of the last chunk handed on.
  uint64_t BytesRead() const { return done_; }
  // Chunks handed on so far, and of those the ones the reader took as read apart.
  uint64_t ChunksHanded() const { return handed_; }
  uint64_t ChunksTaken() const { return taken_; }

  ParallelVcdFile(const ParallelVcdFile&) = delete;
  ParallelVcdFile& operator=(const ParallelVcdFile&) = delete;

 private:
  struct Chunk {
    uint64_t begin = 0;
    uint64_t end = 0;
    std::vector<char> bytes;
    std::unique_ptr<VcdReader> reading;  // read apart; null for the first chunk or on error
    int error = 0;                       // an errno value from reading the file
    bool ready = false;                  // read, waiting to be handed on
  };

  void Work();
  // With the storage of a spent chunk, if it has any.
  Chunk Read(uint64_t index, const VcdReader& chunk_template, Chunk spent) const;
  // Where a chunk begins from byte `from` (> offset_) on (VcdBodyCut::OpensSample), or the
  // file's size; with its time.
  uint64_t Cut(uint64_t from, const VcdReader& reading, uint64_t& time, int& error) const;
  // The first timestamp line at or after byte `from` (> offset_), or the file's size.
  uint64_t NextLine(uint64_t from, uint64_t& time, int& error) const;
  bool ReadAt(char* buffer, size_t size, uint64_t at, int& error) const;

  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t offset_;
  VcdReader& reader_;
  size_t chunk_size_;
  unsigned threads_;

  bool finished_ = false;
  uint64_t done_;
  uint64_t handed_ = 0;
  uint64_t taken_ = 0;

  std::mutex mutex_;
  std::condition_variable ready_;   // a chunk is read
  std::condition_variable wanted_;  // room for another chunk, or stop
  uint64_t next_ = 0;               // the chunk to read next
  uint64_t base_ = 0;               // the chunk to hand on next
  uint64_t past_end_ = UINT64_MAX;  // the first chunk that begins past the file
  // Chunk i, once read, waits in slot i % size until it is handed on: a worker reads only the
  // chunks below base_ + size, so that no more are held at once.
  std::vector<Chunk> slots_;
  std::vector<Chunk> spent_;  // handed on, for the workers to reuse or free
  std::shared_ptr<const VcdReader> template_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};
