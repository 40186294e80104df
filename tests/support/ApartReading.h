#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class VcdReader;

namespace edgetally_test {

// Reads a dump held in memory as ParallelVcdFile reads a regular file, on the calling thread:
// fed in pieces of `lead` bytes until the capture has begun, then cut into chunks at the first
// timestamp line at or after every `chunk_size` bytes from there, each in a buffer of its own
// (so a read past one is caught by AddressSanitizer), read apart from a template made before it
// and taken in order; then Finish(). Throws what the reader throws. With chunk_size 1 every
// timestamp line after the first piece begins a chunk.
struct ApartReading {
  // When not empty: the channels in use, told the reader before the chunk `use_at` is taken
  // (read apart before), as a run tells them once its settings are applied.
  std::vector<bool> use;
  uint64_t use_at = 0;

  uint64_t chunks = 0;    // read apart
  uint64_t taken = 0;     // of those, taken as read apart
  size_t use_offset = 0;  // where the channels in use were told, as an offset into the data

  void Read(VcdReader& reader, const char* data, size_t size, size_t chunk_size, size_t lead = 64);
};

}  // namespace edgetally_test
