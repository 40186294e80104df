#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AnalyzerResults.h"

// The lines of the --frames table, one a frame: "start<TAB>end<TAB>text\n", the text the first of
// the analyzer's frame table texts (none: empty).
//
// Many frames (a capture read faster than the table is written) are put together on a few threads
// of their own, in pieces of consecutive frames queued by the thread that writes the table, which
// takes them back in frame order when they are ready: the analyzer's text call per row then no
// longer sets the table's pace, and the writing thread goes on with its own work meanwhile. The
// host's text calls run side by side on one results object.
//
// Queue, Take and Clear are the writing thread's; the queued frames are of one results object
// until Clear.
class FrameLines {
 public:
  // The frames of a piece: some 100 KiB of lines.
  static constexpr uint64_t kPieceFrames = 4096;

  // Appends the lines of the committed frames [first, end) to `out`, on the calling thread.
  static void Append(AnalyzerResults& results, uint64_t first, uint64_t end, DisplayBase radix,
                     std::string& out);

  // The threads to put lines together on for this machine: 0 where one core would have to run
  // them beside the writer.
  static unsigned ThreadsForThisMachine();

  // Starts `threads` threads (at least one), with the program's signals kept away from them.
  explicit FrameLines(unsigned threads, DisplayBase radix);
  // Drops what is queued (Clear) and joins the threads.
  ~FrameLines();

  // Queues the committed frames [first, end) of `results`, which follow those queued before.
  void Queue(AnalyzerResults& results, uint64_t first, uint64_t end);

  // What Take hands each piece to, in order: its lines, which it may take (swapping in a string
  // whose room a later piece reuses), and how many frames they are. Returning false stops.
  using Taker = std::function<bool(std::string& lines, uint64_t frames)>;

  // Hands the pieces ready to take(), in order; with `wait`, every piece queued, waiting for each.
  // False when take() stopped. What take() throws comes out here, and so does what a text call
  // of the analyzer threw, in its piece's turn.
  bool Take(const Taker& take, bool wait);

  // Drops the pieces queued and waits for those in hand: then no thread reads the results.
  void Clear();

  FrameLines(const FrameLines&) = delete;
  FrameLines& operator=(const FrameLines&) = delete;

 private:
  struct Piece {
    uint64_t first;
    uint64_t end;
  };
  struct Slot {
    std::string lines;
    uint64_t piece = 0;
    bool ready = false;
    std::exception_ptr error;
  };

  void Run();

  const DisplayBase radix_;
  std::mutex mutex_;
  std::condition_variable work_;  // a piece may be begun, or the threads are to stop
  std::condition_variable done_;  // a piece is ready, or a thread left one
  AnalyzerResults* results_ = nullptr;
  // The pieces queued and not yet taken, the first of them piece number taken_; piece k lies in
  // slots_[k % size] from when a thread begins it until it is taken, so no more than the slots
  // are begun ahead of the writer.
  std::deque<Piece> queue_;
  std::vector<Slot> slots_;
  // The writer's string between pieces: swapped with each piece taken, so that the room of the
  // pieces goes round and a piece is put together without growing its string.
  std::string spare_;
  uint64_t begun_ = 0;
  uint64_t taken_ = 0;
  unsigned busy_ = 0;  // threads putting a piece together
  bool stop_ = false;
  std::vector<std::thread> threads_;
};
