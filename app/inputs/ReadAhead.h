#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Reads a regular file ahead of its consumer on a thread of its own, so that the copying out of
// the page cache overlaps the reading of what came before: a reader that parses at close to the
// speed of a bare scan would otherwise wait on every read() as long again.
//
// Holds at most kBlocks blocks of kBlockSize bytes.
class ReadAhead {
 public:
  static constexpr size_t kBlockSize = size_t{1} << 20;
  static constexpr size_t kBlocks = 8;

  // Starts reading `fd` (which stays the caller's) from its current position.
  explicit ReadAhead(int fd);
  ~ReadAhead();

  // Copies up to `size` bytes into `buffer`, waiting at most `timeout_ms` for them. Returns the
  // count, 0 at the end of the file, -1 when nothing came in time; sets `error` (an errno value)
  // and returns -1 when the file could not be read.
  long Read(char* buffer, size_t size, int timeout_ms, int& error);

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

 private:
  void Run();

  int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<char>> filled_;  // in order; the front one partly taken
  size_t taken_ = 0;                      // bytes of the front block already handed out
  std::vector<std::vector<char>> spare_;
  bool done_ = false;  // the end of the file, or an error, is reached
  int error_ = 0;
  bool stop_ = false;
  std::thread thread_;
};
