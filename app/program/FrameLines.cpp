#include "FrameLines.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "Interrupt.h"
#include "host/ResultsAccess.h"

namespace {

// The digits of the largest sample number.
constexpr size_t kDigits = 20;
// Texts up to this long go into a row's line as it is put together.
constexpr size_t kShortText = 64;
// At most this many threads: four of them put lines together faster than one writes them.
constexpr unsigned kMostThreads = 4;
// Pieces a thread may have in hand or ready, waiting to be taken.
constexpr size_t kSlotsPerThread = 4;

}  // namespace

void FrameLines::Append(AnalyzerResults& results, uint64_t first, uint64_t end, DisplayBase radix,
                        std::string& out) {
  // A row costs the analyzer's text and no allocation once `out` has room for it.
  const host::FrameTableRow append = [&out](uint64_t, const Frame& frame,
                                            const std::vector<std::string>& texts) {
    const char* const text = texts.empty() ? "" : texts.front().data();
    const size_t length = texts.empty() ? 0 : texts.front().size();
    // The line is put together here and added in one piece; a long text is added after it.
    char line[2 * kDigits + 2 + kShortText + 1];
    char* put = std::to_chars(line, line + kDigits, frame.start_sample).ptr;
    *put++ = '\t';
    put = std::to_chars(put, put + kDigits, frame.end_sample).ptr;
    *put++ = '\t';
    if (length <= kShortText) {
      std::memcpy(put, text, length);
      put += length;
      *put++ = '\n';
      out.append(line, static_cast<size_t>(put - line));
    } else {
      out.append(line, static_cast<size_t>(put - line)).append(text, length) += '\n';
    }
    return true;
  };
  while (first < end) {
    const uint64_t rows = host::MakeFrameTableRows(results, first, end - first, radix, append);
    if (rows == 0) break;  // not committed after all: nothing more to write
    first += rows;
  }
}

unsigned FrameLines::ThreadsForThisMachine() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(kMostThreads, cores - 1);
}

FrameLines::FrameLines(unsigned threads, DisplayBase radix) : radix_(radix) {
  threads = std::max(threads, 1u);
  slots_.resize(threads * kSlotsPerThread);
  const Interrupt::BlockedInScope blocked;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] { Run(); });
}

FrameLines::~FrameLines() {
  Clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

void FrameLines::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] {
      return stop_ || (begun_ < taken_ + queue_.size() && begun_ < taken_ + slots_.size());
    });
    if (stop_) return;
    const uint64_t piece = begun_++;
    const Piece frames = queue_[piece - taken_];
    Slot& slot = slots_[piece % slots_.size()];
    AnalyzerResults& results = *results_;
    ++busy_;
    lock.unlock();
    std::exception_ptr error;
    slot.lines.clear();
    try {
      Append(results, frames.first, frames.end, radix_, slot.lines);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    --busy_;
    slot.piece = piece;
    slot.error = error;
    slot.ready = true;
    done_.notify_all();
  }
}

void FrameLines::Queue(AnalyzerResults& results, uint64_t first, uint64_t end) {
  if (first >= end) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    results_ = &results;
    for (; first < end; first += kPieceFrames)
      queue_.push_back({first, std::min(end, first + kPieceFrames)});
  }
  work_.notify_all();
}

bool FrameLines::Take(const Taker& take, bool wait) {
  std::string& lines = spare_;
  for (;;) {
    std::exception_ptr error;
    uint64_t frames = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (queue_.empty()) return true;
      Slot& slot = slots_[taken_ % slots_.size()];
      const auto ready = [&] { return slot.ready && slot.piece == taken_; };
      if (!ready()) {
        if (!wait) return true;
        done_.wait(lock, ready);
      }
      slot.ready = false;
      error = slot.error;
      slot.error = nullptr;
      lines.swap(slot.lines);
      frames = queue_.front().end - queue_.front().first;
      queue_.pop_front();
      ++taken_;
    }
    work_.notify_one();
    if (error) std::rethrow_exception(error);
    if (!take(lines, frames)) return false;
  }
}

void FrameLines::Clear() {
  std::unique_lock<std::mutex> lock(mutex_);
  // No piece is begun after those in hand; they are waited for, and all is dropped.
  queue_.resize(begun_ - taken_);
  done_.wait(lock, [this] { return busy_ == 0; });
  queue_.clear();
  for (Slot& slot : slots_) {
    slot.ready = false;
    slot.error = nullptr;
  }
  begun_ = 0;
  taken_ = 0;
  results_ = nullptr;
}
