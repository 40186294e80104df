#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The finest time step of a dump: the greatest common divisor of the timestamps of its body,
// found at about the speed of a scan for '#', so that a reader can choose a rate on which every
// timestamp lands on a sample before it reads the first one.
//
// A timestamp is a word "#N" (or "#N.0") after a blank, unless it is the identifier code of a
// vector or real value ("b1010 #1"). Words inside comments count too: they can only make the
// step finer, never lose a time.
class VcdTimeStep {
 public:
  // Where a piece of the body lies in it: how many bytes before it may be looked at (for the word
  // before a '#'; at the start of the body none, and a '#' there follows a blank), and whether it
  // ends the dump (else a number running up to its end is left out, as it may go on).
  struct Piece {
    size_t before = 0;
    bool last = true;
  };

  // The step of the timestamps in data[0, size), combined with `step` (0: none yet); 0 when there
  // is no timestamp but 0.
  static uint64_t Scan(const char* data, size_t size, uint64_t step, Piece piece);
  static uint64_t Scan(const char* data, size_t size) { return Scan(data, size, 0, {0, true}); }

  // Scan() over the regular file at `path` from byte `offset` on: read a window at a time, by a
  // few threads on a long file. 0 when it cannot be read (the reader then chooses a rate
  // without it), or when `stop` (if given) says so between windows: Ctrl-C.
  static uint64_t ScanFile(const std::string& path, uint64_t offset, bool (*stop)() = nullptr);
};
