/*
 * Two counting loops walk ascending arrays of sample positions through Line cursors and append one
 * record per step; two file loops count or write lines with plain system calls. A cursor starts
 * low and flips its level at each edge it passes, in either direction. In ResetLoop both cursors
 * stand at the same sample whenever a record is appended, so their next edges can be compared.
 */
#include "BareLoops.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace bare {

namespace {

// A cursor on one flat array of transitions, with the host cursor's rules: it starts at sample 0,
// an advance to its own sample does nothing, one behind it goes back there.
struct Line {
  const uint64_t* transitions;
  uint64_t count;
  uint64_t next = 0;
  uint64_t sample = 0;
  bool high = false;

  uint64_t NextEdge() const {
    // The maximum stands for "no more edges", so a used-up line sorts after one that still has
    // some.
    return next < count ? transitions[next] : std::numeric_limits<uint64_t>::max();
  }
  // False at the end of the data, where the host ends the run.
  bool Advance() {
    if (next >= count) return false;
    sample = transitions[next++];
    high = !high;
    return true;
  }
  void AdvanceTo(uint64_t target) {
    if (target == sample) return;
    while (next < count && transitions[next] <= target) {
      ++next;
      high = !high;
    }
    while (next > 0 && transitions[next - 1] > target) {
      --next;
      high = !high;
    }
    sample = target;
  }
};

inline void Append(std::vector<FrameRecord>& frames, uint64_t start, uint64_t end, uint32_t count) {
  FrameRecord frame{};
  frame.start_sample = start;
  frame.end_sample = end;
  frame.value = count;
  frames.push_back(frame);
}

std::runtime_error Failure(const std::string& path) {
  return std::runtime_error(path + ": " + std::strerror(errno));
}

}  // namespace

// A record runs from one rising edge to the next and holds the number of rises before it:
// transitions 4, 8, 12 give 0 to 4 with value 0, then 4 to 12 with value 1. A tail without a rise
// gets no record.
uint64_t PlainLoop(const std::vector<uint64_t>& clock, std::vector<FrameRecord>& frames) {
  Line line{clock.data(), clock.size()};
  uint32_t count = 0;
  for (;;) {
    const uint64_t start = line.sample;
    do {
      if (!line.Advance()) return frames.size();
    } while (!line.high);
    Append(frames, start, line.sample, count);
    ++count;
  }
}

uint64_t ResetLoop(const std::vector<uint64_t>& clock, const std::vector<uint64_t>& reset,
                   std::vector<FrameRecord>& frames) {
  Line c{clock.data(), clock.size()};
  Line r{reset.data(), reset.size()};
  uint32_t count = 0;
  for (;;) {
    const uint64_t start = c.sample;
    // While reset is high the count restarts and the line moves on to its falling edge;
    // r.AdvanceTo below takes it back if a clock edge comes first. With reset high from 7994 to
    // 8002 and a clock rise at 7996, records end at 7994, 7996 and 8002.
    if (r.high) {
      count = 0;
      if (!r.Advance()) return frames.size();
    }
    bool counted = false;
    uint64_t end;
    for (;;) {
      // On a tie the reset edge wins and the clock edge at that sample is passed uncounted. Once
      // both lines are used up the values are equal, so the run ends here.
      if (c.NextEdge() >= r.NextEdge()) {
        if (!r.Advance()) return frames.size();
        end = r.sample;
        c.AdvanceTo(end);
        break;
      }
      c.Advance();
      end = c.sample;
      r.AdvanceTo(end);
      if (c.high) {
        counted = true;
        break;
      }
    }
    Append(frames, start, end, count);
    if (counted) ++count;
  }
}

ScanResult ReadAndCountLines(const std::string& path, size_t chunk) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(path);
  std::vector<char> buffer(chunk);
  ScanResult result;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ::close(fd);
      throw Failure(path);
    }
    if (n == 0) break;
    result.bytes += static_cast<uint64_t>(n);
    const char* p = buffer.data();
    const char* const end = p + n;
    // Text after the last line end is not counted here, while WriteLines counts it as a line.
    while (const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
      ++result.lines;
      p = static_cast<const char*>(found) + 1;
    }
  }
  ::close(fd);
  return result;
}

uint64_t WriteLines(const std::string& text, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure(path);
  uint64_t lines = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    const char* line_end = found ? static_cast<const char*>(found) + 1 : end;
    if (::write(fd, p, static_cast<size_t>(line_end - p)) != line_end - p) {
      ::close(fd);
      throw Failure(path);
    }
    ++lines;
    p = line_end;
  }
  ::close(fd);
  return lines;
}

}  // namespace bare
