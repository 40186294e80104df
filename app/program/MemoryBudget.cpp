#include "MemoryBudget.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "TextNumbers.h"

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first word of a text, without the line end.
std::string FirstWord(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

// The program's cgroup (v2) as a path below /sys/fs/cgroup: "0::/user.slice/..." in
// /proc/self/cgroup; "" for the root or where there is none.
std::string OwnCgroup() {
  std::istringstream lines(ReadSmallFile("/proc/self/cgroup"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 3, "0::") == 0) return line.substr(3) == "/" ? "" : line.substr(3);
  }
  return {};
}

}  // namespace

MemoryBudget::MemoryBudget(uint64_t limit_bytes) : limit_(limit_bytes), given_(limit_bytes != 0) {
  if (given_) return;
  const uint64_t free = Free();
  limit_ = free == UINT64_MAX ? UINT64_MAX : free / 4 * 3;
}

uint64_t MemoryBudget::Free() {
  uint64_t free = MemAvailable(ReadSmallFile("/proc/meminfo"));
  // Each cgroup from the program's own up to the root may set a limit; the tightest one holds.
  // Inside a container the namespace's root is the folder itself.
  std::string group = OwnCgroup();
  for (;;) {
    const std::string folder = "/sys/fs/cgroup" + group;
    const uint64_t room = CgroupRoom(ReadSmallFile(folder + "/memory.max"),
                                     ReadSmallFile(folder + "/memory.current"));
    if (room < free) free = room;
    if (group.empty()) break;
    group.resize(group.rfind('/'));
  }
  return free;
}

uint64_t MemoryBudget::MemAvailable(const std::string& meminfo) {
  std::istringstream lines(meminfo);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 13, "MemAvailable:") != 0) continue;
    // "MemAvailable:   22985600 kB"
    uint64_t kib = 0;
    if (!TextNumbers::ParseUnsigned(FirstWord(line.substr(13)), UINT64_MAX / 1024, kib)) break;
    return kib * 1024;
  }
  return UINT64_MAX;
}

uint64_t MemoryBudget::CgroupRoom(const std::string& max, const std::string& current) {
  uint64_t limit = 0;
  uint64_t used = 0;
  if (!TextNumbers::ParseUnsigned(FirstWord(max), UINT64_MAX, limit)) return UINT64_MAX;
  if (!TextNumbers::ParseUnsigned(FirstWord(current), UINT64_MAX, used)) used = 0;
  return limit > used ? limit - used : 0;
}

std::string MemoryBudget::Shown(uint64_t bytes) {
  char text[32];
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%u bytes", static_cast<unsigned>(bytes));
  } else if (mib < 1.0) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  } else if (mib < 1024.0) {
    std::snprintf(text, sizeof text, "%.1f MiB", mib);
  } else {
    std::snprintf(text, sizeof text, "%.2f GiB", mib / 1024.0);
  }
  return text;
}
