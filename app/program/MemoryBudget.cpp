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

// The least room under the limits of `group` and the groups above it, each of which may set one.
// Inside a container the namespace's root is the hierarchy's folder itself.
uint64_t RoomUpFrom(const std::string& hierarchy, std::string group, const char* max_file,
                    const char* current_file) {
  if (group == "/") group.clear();
  uint64_t room = UINT64_MAX;
  for (;;) {
    const std::string folder = hierarchy + group;
    const uint64_t here = MemoryBudget::CgroupRoom(ReadSmallFile(folder + "/" + max_file),
                                                   ReadSmallFile(folder + "/" + current_file));
    if (here < room) room = here;
    const size_t slash = group.rfind('/');
    if (group.empty() || slash == std::string::npos) break;
    group.resize(slash);
  }
  return room;
}

// Whether a cgroup v1 line's controllers ("cpu,cpuacct", "memory") hold the memory one.
bool HoldsMemory(const std::string& controllers) {
  std::istringstream names(controllers);
  std::string name;
  while (std::getline(names, name, ','))
    if (name == "memory") return true;
  return false;
}

}  // namespace

MemoryBudget::MemoryBudget(uint64_t limit_bytes) : limit_(limit_bytes), given_(limit_bytes != 0) {
  if (given_) return;
  const uint64_t free = Free();
  limit_ = free == UINT64_MAX ? UINT64_MAX : free / 4 * 3;
}

uint64_t MemoryBudget::Free() {
  uint64_t free = MemAvailable(ReadSmallFile("/proc/meminfo"));
  // /proc/self/cgroup: "0::/path" in the unified hierarchy (v2), "4:memory:/path" in the memory
  // controller's own (v1); a machine in between may list both.
  std::istringstream lines(ReadSmallFile("/proc/self/cgroup"));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    uint64_t room = UINT64_MAX;
    if (controllers.empty()) {
      room = RoomUpFrom("/sys/fs/cgroup", group, "memory.max", "memory.current");
    } else if (HoldsMemory(controllers)) {
      room = RoomUpFrom("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes",
                        "memory.usage_in_bytes");
    }
    if (room < free) free = room;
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
