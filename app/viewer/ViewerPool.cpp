/*
 * Runs queued jobs on a fixed number of threads, each taking the front job under the mutex and
 * running it with the mutex released. After Stop the pool ignores new jobs and cannot be started
 * again.
 */
#include "ViewerPool.h"

#include <utility>

ViewerPool::~ViewerPool() {
  Stop();
}

void ViewerPool::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!threads_.empty() || stopping_) return;
  for (size_t i = 0; i < size_; ++i)
    threads_.emplace_back([this] { Work(); });
}

void ViewerPool::Submit(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  changed_.notify_one();
}

void ViewerPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    changed_.notify_all();
  }
  // Joined without the mutex, which a worker must take again after its job to see `stopping_`.
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void ViewerPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}
