#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The levels of a capture's lines while a source goes through it one sample at a time, and the
// rule for changes that land on one sample: they merge into the line's net change at that sample
// (one transition, or none when the line ends the sample at the level it began it with), and
// every change beyond the net one is lost and counted for its line. A reader that maps finer
// times onto samples thus always knows how much of its input the capture cannot show.
class ChangeMerger {
 public:
  // Lines 0 to count - 1, all low.
  void Resize(size_t count);

  // A line's level at the current sample, as the source has it so far.
  void Set(uint32_t line, bool level) {
    Line& l = lines_[line];
    if (l.level == level) return;
    l.level = level;
    if (l.changes++ == 0) touched_.push_back(line);
  }

  // The level a line starts with, before any sample; for a line that has not been Set() since
  // the last Commit().
  void SetInitial(uint32_t line, bool level) {
    lines_[line].level = level;
    lines_[line].committed = level;
  }

  // Ends the current sample: calls emit(line) for every line that ends it at another level than
  // it began it with. Lost changes are counted when `counted` (not for the levels a source
  // starts with).
  template <typename Emit>
  void Commit(bool counted, Emit&& emit) {
    for (const uint32_t index : touched_) {
      Line& l = lines_[index];
      const bool changed = l.level != l.committed;
      if (counted) {
        l.lost += l.changes - (changed ? 1 : 0);
        if (changed) emit(index);
      }
      l.changes = 0;
      l.committed = l.level;
    }
    touched_.clear();
  }

  // The level at the end of the last committed sample.
  bool Committed(uint32_t line) const { return lines_[line].committed; }
  // The changes of the line lost so far.
  uint64_t Lost(uint32_t line) const { return lines_[line].lost; }

 private:
  struct Line {
    bool level = false;      // at the current sample so far
    bool committed = false;  // before the current sample
    uint64_t changes = 0;    // at the current sample
    uint64_t lost = 0;
  };

  std::vector<Line> lines_;
  std::vector<uint32_t> touched_;  // lines changed at the current sample
};
