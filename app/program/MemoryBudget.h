#pragma once

#include <cstdint>
#include <string>

// The memory a capture that grows as it runs may take before it is ended: --memory-limit, or by
// default three quarters of what the machine had free when the run began (MemAvailable, and less
// where the program's cgroup allows less), leaving the rest to the program itself, its export
// and the machine. It is set against the memory the run's growth is made of, counted where it is
// stored (the capture's transitions, the frames, the queue from the device), which is exact and
// costs nothing to ask, rather than against the process's resident size.
class MemoryBudget {
 public:
  // limit_bytes: --memory-limit; 0 takes the default.
  explicit MemoryBudget(uint64_t limit_bytes);

  uint64_t Limit() const { return limit_; }
  bool Given() const { return given_; }

  // What the machine has free now, in bytes: MemAvailable and the room left under the limits of
  // the program's cgroup and the cgroups above it (v2 or v1). UINT64_MAX when none can be read.
  static uint64_t Free();
  // The parts, from the files' texts: /proc/meminfo's MemAvailable (UINT64_MAX when it has none),
  // and the room under one cgroup's limit given its use (memory.max and memory.current, or v1's
  // memory.limit_in_bytes and memory.usage_in_bytes; UINT64_MAX for "max" or an unreadable text).
  static uint64_t MemAvailable(const std::string& meminfo);
  static uint64_t CgroupRoom(const std::string& max, const std::string& current);

  // "512 bytes", "3.5 KiB", "20.0 MiB", "3.50 GiB".
  static std::string Shown(uint64_t bytes);

 private:
  uint64_t limit_;
  bool given_;
};
