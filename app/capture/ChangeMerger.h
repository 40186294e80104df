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
    uint8_t& state = state_[line];
    if ((state & kLevel) == static_cast<uint8_t>(level)) return;
    state ^= kLevel;
    if ((state & kQuiet) != 0) {
      SetQuietLine(line, state);
      return;
    }
    if (changes_[line]++ == 0) touched_.push_back(line);
  }

  // The level a line starts with, before any sample; for a line that has not been Set() since
  // the last Commit().
  void SetInitial(uint32_t line, bool level) {
    state_[line] =
        static_cast<uint8_t>((state_[line] & kQuiet) | (level ? kLevel | kCommitted : 0));
  }

  // A quiet line's transitions are wanted by no one (a channel the analyzer does not use, in a
  // dump of thousands): its lost changes are still counted, but in Set() alone, and Commit()
  // neither visits nor emits it. Only between a Commit() and the next Set().
  void SetQuiet(uint32_t line, bool quiet);

  // Ends the current sample: calls emit(line) for every line that ends it at another level than
  // it began it with. Lost changes are counted when `counted` (not for the levels a source
  // starts with).
  template <typename Emit>
  void Commit(bool counted, Emit&& emit) {
    for (const uint32_t line : touched_) {
      const uint8_t state = state_[line];
      const uint64_t changes = changes_[line];
      changes_[line] = 0;
      const bool changed = ((state ^ (state >> 1)) & kLevel) != 0;
      state_[line] =
          static_cast<uint8_t>((state & kQuiet) | ((state & kLevel) ? kLevel | kCommitted : 0));
      if (!counted) continue;
      // Mostly one change that stays: nothing lost.
      if (changes != 1 || !changed) lost_[line] += changes - (changed ? 1 : 0);
      if (changed && (state & kQuiet) == 0) emit(line);
    }
    touched_.clear();
    ++sample_;
  }

  // The level at the end of the last committed sample.
  bool Committed(uint32_t line) const { return (state_[line] & kCommitted) != 0; }
  // The changes of the line lost so far.
  uint64_t Lost(uint32_t line) const { return lost_[line]; }

 private:
  static constexpr uint8_t kLevel = 1;      // at the current sample so far
  static constexpr uint8_t kCommitted = 2;  // before the current sample
  static constexpr uint8_t kQuiet = 4;      // not emitted
  static constexpr uint8_t kOdd = 8;        // quiet: an odd number of changes at its last sample

  // Every change after the first at one sample is lost, in pairs: two cancel, a third stays.
  void SetQuietLine(uint32_t line, uint8_t& state) {
    if (last_sample_[line] != sample_) {
      last_sample_[line] = sample_;
      state |= kOdd;
    } else if ((state & kOdd) != 0) {
      lost_[line] += 2;
      state &= static_cast<uint8_t>(~kOdd);
    } else {
      state |= kOdd;
    }
  }

  uint64_t sample_ = 1;  // counts the samples committed, for the quiet lines

  // Apart by use, so that the byte Set() looks at for every change of every line stays close.
  std::vector<uint8_t> state_;
  std::vector<uint64_t> changes_;  // at the current sample
  std::vector<uint64_t> lost_;
  std::vector<uint64_t> last_sample_;  // quiet lines: the sample of their last change
  std::vector<uint32_t> touched_;      // lines changed at the current sample
};
