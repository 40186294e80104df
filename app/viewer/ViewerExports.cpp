/*
 * Queues requests and lets one thread write the export that the oldest of them wants, then hands
 * the outcome to every request waiting for that radix, including those that came during the write.
 * One mutex guards the queue, the kept files and the state; it is released while an export is
 * written and while done is called, so requests can be added, abandoned or held meanwhile.
 */
#include "ViewerExports.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

ViewerExports::ViewerExports(std::function<AnalyzerResults*()> results, std::function<bool()> ended,
                             Done done)
    : results_(std::move(results)), ended_(std::move(ended)), done_(std::move(done)) {}

ViewerExports::~ViewerExports() {
  Stop();
}

void ViewerExports::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { Serve(); });
}

void ViewerExports::Request(uint64_t request, DisplayBase radix) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.emplace_back(request, radix);
  changed_.notify_all();
}

void ViewerExports::Abandon(uint64_t request) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = std::find_if(waiting_.begin(), waiting_.end(), [request](const auto& waiter) {
    return waiter.first == request;
  });
  if (found == waiting_.end()) return;
  waiting_.erase(found);
  // With two requests waiting for the running radix, abandoning the first lets the export go on;
  // abandoning the second as well stops it.
  if (running_ && !Waiting(current_)) cancel_ = true;
}

void ViewerExports::Hold(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = on;
  if (on) cancel_ = true;
  changed_.notify_all();
}

void ViewerExports::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    cancel_ = true;
    changed_.notify_all();
  }
  // Joined without the lock, which the thread needs in order to see `stopping_` and return.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.clear();
}

bool ViewerExports::Waiting(DisplayBase radix) const {
  return std::any_of(waiting_.begin(), waiting_.end(),
                     [radix](const auto& waiter) { return waiter.second == radix; });
}

void ViewerExports::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || (!held_ && !waiting_.empty()); });
    if (stopping_) return;
    const DisplayBase radix = waiting_.front().second;
    AnalyzerResults* results = results_();
    if (results == nullptr) {
      Deliver(lock, radix, {nullptr, "the analyzer has made no results yet"});
      continue;
    }
    // Whether the run had ended is asked before the frames are counted: frames counted after
    // the end are all there will be.
    const bool final = ended_();
    const uint64_t frames = results->GetNumFrames();
    const Kept& kept = kept_[radix];
    if (kept.file && (kept.final || kept.frames == frames)) {
      Deliver(lock, radix, {kept.file, ""});
      continue;
    }

    running_ = true;
    current_ = radix;
    // Cleared before unlocking: a cancel left from earlier must not stop this export, while one
    // set from here on must.
    cancel_ = false;
    lock.unlock();
    Outcome outcome;
    bool cancelled = false;
    try {
      outcome.file = ViewerExport::Run(*results, radix, [this] { return cancel_.load(); });
      cancelled = !outcome.file;
    } catch (const std::runtime_error& error) {
      outcome.error = error.what();
    } catch (const std::bad_alloc&) {
      outcome.error = "out of memory";
    }
    lock.lock();
    running_ = false;
    // Cancelled: the requests still waiting (after a Hold) get the export begun again.
    if (cancelled) continue;
    // `frames` was counted before the write, so frames that came meanwhile make a later request
    // write a new file. Failures are not kept, and the next request tries again.
    if (outcome.file) kept_[radix] = {outcome.file, frames, final};
    Deliver(lock, radix, outcome);
  }
}

// Takes the requests off the queue before unlocking, so Abandon no longer finds them and each is
// answered once. The lock is held on entry and again on return.
void ViewerExports::Deliver(std::unique_lock<std::mutex>& lock, DisplayBase radix,
                            const Outcome& outcome) {
  std::vector<uint64_t> served;
  for (auto waiter = waiting_.begin(); waiter != waiting_.end();) {
    if (waiter->second == radix) {
      served.push_back(waiter->first);
      waiter = waiting_.erase(waiter);
    } else {
      ++waiter;
    }
  }
  lock.unlock();
  for (const uint64_t request : served)
    done_(request, outcome);
  lock.lock();
}
