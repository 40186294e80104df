#pragma once

#include <cstddef>
#include <cstdint>

// Where the body of a value change dump may be cut into chunks that are read apart: before a
// line that begins with a timestamp ("#1200" and a blank), which a serial reading reads as a
// timestamp unless a section or a value left open before it says otherwise (the reader of the
// chunks checks that). The same places are found whatever piece of the file is looked at.
class VcdBodyCut {
 public:
  // Bytes a timestamp line needs from its '#' to be told one: '#', up to 19 digits (more
  // could overflow), a blank.
  static constexpr size_t kLineMax = 21;

  // Looks for the first place p in [from, size), from >= 1, where a timestamp line begins:
  // data[p - 1] is a line end and a timestamp word begins at p. True with `at` set to p and
  // `time` to its timestamp. False when there is none: `at` is then the first place that could
  // not be decided, where the search goes on in the data after (size when `at_end`, the data
  // ending the file).
  static bool Find(const char* data, size_t size, size_t from, bool at_end, size_t& at,
                   uint64_t& time);

  // Where chunks are cut: at the first timestamp line from a place on whose sample is not that
  // of the timestamp line before it (from the same place on), so that a chunk mostly opens a
  // sample of its own; a chunk that begins on the sample the one before ends with is fed.
  // Given the samples of the two lines, whether to cut before the second.
  static bool OpensSample(bool mapped, uint64_t sample, bool have_before, uint64_t before) {
    return !mapped || (have_before && sample != before);
  }

  // Where a chunk begins from byte `from` on, by that rule, or `end` when none does.
  // next_line(at, time) gives the first timestamp line at or after `at` (`end` when none) and its
  // time; sample_of(time, sample) maps a time to its sample, false past the last.
  template <typename NextLine, typename SampleOf>
  static uint64_t Cut(uint64_t from, uint64_t end, NextLine next_line, SampleOf sample_of,
                      uint64_t& time) {
    bool have_before = false;
    uint64_t before = 0;
    for (uint64_t at = from;;) {
      const uint64_t line = next_line(at, time);
      if (line >= end) return end;
      uint64_t sample = 0;
      const bool mapped = sample_of(time, sample);
      if (OpensSample(mapped, sample, have_before, before)) return line;
      have_before = true;
      before = sample;
      at = line + 1;
    }
  }
};
