/*
 * A thread fills blocks from the file into a queue while the consumer copies them out in order;
 * emptied blocks go back to the thread for their storage. Both sides share the queue under one
 * mutex and wait on one condition variable, and the read() itself runs outside the lock.
 */
#include "ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <unistd.h>

#include "Interrupt.h"

ReadAhead::ReadAhead(int fd) : fd_(fd) {
  // Ctrl-C is for the main thread to see.
  Interrupt::BlockedInScope blocked;
  thread_ = std::thread(&ReadAhead::Run, this);
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // A read() under way is waited for: stop_ is looked at only between blocks.
  thread_.join();
}

void ReadAhead::Run() {
  for (;;) {
    std::vector<char> block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || filled_.size() < kBlocks; });
      if (stop_) return;
      if (!spare_.empty()) {
        block = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    block.resize(kBlockSize);
    size_t size = 0;
    int error = 0;
    bool end = false;
    while (size < block.size()) {
      const ssize_t n = ::read(fd_, block.data() + size, block.size() - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) {
        end = true;
        break;
      }
      size += static_cast<size_t>(n);
    }
    block.resize(size);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An empty block is left out, as Read() would return 0 for it, which means the end of the
      // file.
      if (size != 0) filled_.push_back(std::move(block));
      if (error != 0 || end) {
        error_ = error;
        done_ = true;
      }
    }
    changed_.notify_all();
    if (error != 0 || end) return;
  }
}

long ReadAhead::Read(char* buffer, size_t size, int timeout_ms, int& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [this] { return !filled_.empty() || done_; }))
    return -1;
  // Blocks read before an error are handed out first; a timeout above leaves error untouched,
  // which tells the two -1 apart.
  if (filled_.empty()) {
    error = error_;
    return error_ != 0 ? -1 : 0;
  }
  std::vector<char>& front = filled_.front();
  const size_t n = std::min(size, front.size() - taken_);
  std::memcpy(buffer, front.data() + taken_, n);
  taken_ += n;
  if (taken_ == front.size()) {
    spare_.push_back(std::move(front));
    filled_.pop_front();
    taken_ = 0;
    lock.unlock();
    changed_.notify_all();
  }
  return static_cast<long>(n);
}
