#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The threads that answer the viewer's data requests, apart from the thread that talks to the
// network, so that an answer that takes a while (a search, a picture) holds up no other client's
// reading or writing. Jobs run in the order they came.
class ViewerPool {
 public:
  explicit ViewerPool(size_t threads) : size_(threads) {}
  ~ViewerPool();  // stops

  // Starts the threads; the caller blocks the signals they must not take.
  void Start();
  void Submit(std::function<void()> job);
  // Drops the jobs not begun, waits for those running and ends the threads. Idempotent.
  void Stop();

  ViewerPool(const ViewerPool&) = delete;
  ViewerPool& operator=(const ViewerPool&) = delete;

 private:
  void Work();

  size_t size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
