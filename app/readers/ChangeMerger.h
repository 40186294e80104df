#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The levels of a capture's lines while a source goes through it one time of its own at a time,
// and the rules for changes that the capture cannot show apart:
// - Changes of one line at one time of the source (a pulse of no width in the input itself, which
//   no rate can show) merge into the level the line ends that time with. Nothing is lost: each
//   such pulse is counted for its line (ZeroWidth).
// - Changes of one line at different times that land on one sample merge into the line's net
//   change at that sample (one transition, or none when the line ends the sample at the level it
//   began it with), and every change beyond the net one is lost and counted for its line.
// A reader that maps finer times onto samples thus always knows how much of its input the capture
// cannot show, and what of it was never there to show.
class ChangeMerger {
 public:
  // Lines 0 to count - 1, all low.
  void Resize(size_t count);

  // A line's level at the current time, as the source has it so far.
  void Set(uint32_t line, bool level) {
    uint8_t& state = state_[line];
    if ((state & kLevel) == static_cast<uint8_t>(level)) return;
    state ^= kLevel;
    if (flip_time_[line] != time_) {
      // Mostly the line's one change at this time.
      flip_time_[line] = time_;
      state |= kTimeOdd;
      AddChange(line, state);
    } else if ((state & kTimeOdd) != 0) {
      // Back to where the line began this time: a pulse of no width, read away.
      state &= static_cast<uint8_t>(~kTimeOdd);
      ++zero_width_[line];
      RemoveChange(line, state);
    } else {
      state |= kTimeOdd;
      AddChange(line, state);
    }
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

  // Ends the current time of the source within the current sample: later changes are at another
  // time.
  void NextTime() { ++time_; }

  // Ends the current sample (and time): calls emit(line) for every line that ends it at another
  // level than it began it with. Lost changes are counted when `counted` (not for the levels a
  // source starts with).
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
    ++time_;
  }

  // Counts one change more as lost: the net change of a sample that no transition can show.
  void Lose(uint32_t line) { ++lost_[line]; }

  // The level at the end of the last committed sample.
  bool Committed(uint32_t line) const { return (state_[line] & kCommitted) != 0; }
  // The level at the current time so far (for a quiet line, the only level it keeps).
  bool Level(uint32_t line) const { return (state_[line] & kLevel) != 0; }
  bool Quiet(uint32_t line) const { return (state_[line] & kQuiet) != 0; }

  // Takes on what a stretch of the source read apart (from the line's level here on) did to a
  // line: the level it ended with and the changes it lost and read away. Between a Commit() and
  // the next Set(), once the stretch's last sample is committed.
  void Carry(uint32_t line, bool level, uint64_t lost, uint64_t zero_width);
  // The changes of the line lost so far.
  uint64_t Lost(uint32_t line) const { return lost_[line]; }
  // The pulses of no width the line had in the source so far, read as the level each ended with.
  uint64_t ZeroWidth(uint32_t line) const { return zero_width_[line]; }

 private:
  static constexpr uint8_t kLevel = 1;      // at the current time so far
  static constexpr uint8_t kCommitted = 2;  // before the current sample
  static constexpr uint8_t kQuiet = 4;      // not emitted
  static constexpr uint8_t kOdd = 8;        // quiet: an odd number of changes at its last sample
  static constexpr uint8_t kTouched = 16;   // changed at the current sample
  static constexpr uint8_t kTimeOdd = 32;   // an odd number of flips at its last time

  // A change of the line at a time of its own within the current sample.
  void AddChange(uint32_t line, uint8_t& state) {
    if ((state & kQuiet) != 0) {
      AddQuietChange(line, state);
      return;
    }
    ++changes_[line];
    if ((state & kTouched) == 0) {
      state |= kTouched;
      touched_.push_back(line);
    }
  }

  // Takes back the change AddChange() counted last for the line, at this same time.
  void RemoveChange(uint32_t line, uint8_t& state) {
    if ((state & kQuiet) == 0) {
      --changes_[line];
      return;
    }
    // The change taken back either made the count odd, or completed a lost pair.
    if ((state & kOdd) != 0) {
      state &= static_cast<uint8_t>(~kOdd);
    } else {
      lost_[line] -= 2;
      state |= kOdd;
    }
  }

  // Every change after the first at one sample is lost, in pairs: two cancel, a third stays.
  void AddQuietChange(uint32_t line, uint8_t& state) {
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
  uint64_t time_ = 1;    // counts the times ended

  // Apart by use, so that the byte Set() looks at for every change of every line stays close.
  std::vector<uint8_t> state_;
  std::vector<uint64_t> flip_time_;  // the time of the line's last flip
  std::vector<uint64_t> changes_;    // at the current sample, one at most per time
  std::vector<uint64_t> lost_;
  std::vector<uint64_t> zero_width_;
  std::vector<uint64_t> last_sample_;  // quiet lines: the sample of their last change
  std::vector<uint32_t> touched_;      // lines changed at the current sample
};
