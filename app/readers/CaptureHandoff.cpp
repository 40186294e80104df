/*
 * Gathers the reader's calls into one step without locking, queues it under the mutex at each
 * Publish() or End(), and replays it to the sink on the consumer's thread. Emptied batches return
 * through spare_ for the reader to fill again. The count in held_ ties the sides together: Hand()
 * raises it, and Deliver() lowers it after the sink has had the steps, then wakes WaitForRoom().
 */
#include "CaptureHandoff.h"

#include <chrono>
#include <utility>

CaptureHandoff::CaptureHandoff(uint64_t capacity) : capacity_(capacity) {}

void CaptureHandoff::Begin(const Header& header) {
  building_.header = header;
}

void CaptureHandoff::Transitions(const Transition* transitions, size_t count) {
  building_.transitions.insert(building_.transitions.end(), transitions, transitions + count);
}

void CaptureHandoff::Publish(uint64_t length) {
  Hand(false, length);
}

void CaptureHandoff::End(uint64_t length) {
  Hand(true, length);
}

void CaptureHandoff::Warning(uint64_t line, const std::string& message) {
  building_.warnings.emplace_back(line, message);
}

bool CaptureHandoff::WaitForRoom(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return room_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return held_ < capacity_; });
}

void CaptureHandoff::Hand(bool end, uint64_t length) {
  building_.length = length;
  building_.publish = !end;
  building_.end = end;
  std::vector<Transition> next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ += building_.transitions.size();
    handed_length_ = length;
    ready_.push_back(std::move(building_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  arrived_.notify_one();
  // A moved-from optional still counts as set, so without this reset the next step would deliver
  // the header again.
  building_ = Step();
  building_.transitions = std::move(next);
}

bool CaptureHandoff::Deliver(CaptureSink& sink, int timeout_ms) {
  if (ended_) return true;
  std::deque<Step> steps;
  uint64_t taken = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !ready_.empty(); });
    // Still held while delivered: the bound is on the memory, not only on the queue.
    while (!ready_.empty() &&
           (steps.empty() || taken + ready_.front().transitions.size() <= kRoundTransitions)) {
      // With a round of 262144, steps of 200000 and 100000 transitions go out in two rounds; a
      // single larger step still goes out whole.
      taken += ready_.front().transitions.size();
      steps.push_back(std::move(ready_.front()));
      ready_.pop_front();
    }
  }
  // The lock is not held here, so the reader can hand over more while the sink works.
  for (Step& step : steps) {
    // Within a step the warnings go first, even ahead of Begin().
    for (const auto& [line, message] : step.warnings)
      sink.Warning(line, message);
    if (step.header) sink.Begin(*step.header);
    if (!step.transitions.empty())
      sink.Transitions(step.transitions.data(), step.transitions.size());
    if (step.end) {
      sink.End(step.length);
      ended_ = true;
      break;
    }
    if (step.publish) sink.Publish(step.length);
  }
  {
    // The batches go back to the reader, so that a long capture reuses a few of them.
    std::lock_guard<std::mutex> lock(mutex_);
    held_ -= taken;
    // After a timeout there are no steps, and the length stays as it was.
    if (!steps.empty()) delivered_length_ = steps.back().length;
    for (Step& step : steps) {
      // At most four batches are kept; the others are freed with the steps.
      if (step.transitions.capacity() == 0 || spare_.size() >= 4) continue;
      step.transitions.clear();
      spare_.push_back(std::move(step.transitions));
    }
  }
  room_.notify_one();
  return ended_;
}

CaptureHandoff::Backlog CaptureHandoff::Held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Backlog backlog;
  backlog.samples = handed_length_ > delivered_length_ ? handed_length_ - delivered_length_ : 0;
  backlog.transitions = held_;
  return backlog;
}
