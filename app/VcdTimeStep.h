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
  // 0 when the body holds no timestamp but 0.
  static uint64_t Scan(const char* data, size_t size);

  // Scan() over the regular file at `path` from byte `offset` on, mapped into memory; 0 when it
  // cannot be mapped (the reader then chooses a rate without it).
  static uint64_t ScanFile(const std::string& path, uint64_t offset);
};
