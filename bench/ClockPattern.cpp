/*
 * Produces one clock and reset pattern in three forms: transition lists, a value change dump and
 * raw samples. Each is computed from the period number p with the same arithmetic, so a change to
 * the timing in one must be made in the others too. Both writers fill a memory block, hand it to
 * stdio and flush at the end.
 */
#include "ClockPattern.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Appends "#<time>\n".
char* PutTime(char* out, uint64_t time) {
  *out++ = '#';
  // A 64-bit number has at most 20 digits, so 24 bytes suffice; the caller must have that room
  // left.
  out = std::to_chars(out, out + 24, time).ptr;
  *out++ = '\n';
  return out;
}

char* PutChange(char* out, char level, char id) {
  *out++ = level;
  *out++ = id;
  *out++ = '\n';
  return out;
}

}  // namespace

ClockPattern::ClockPattern(uint64_t edges) : edges_(edges) {}

std::vector<uint64_t> ClockPattern::ClockTransitions() const {
  std::vector<uint64_t> samples;
  samples.reserve(2 * edges_);
  for (uint64_t k = 1; k <= 2 * edges_; ++k)
    samples.push_back(k * kHalfPeriod);
  return samples;
}

std::vector<uint64_t> ClockPattern::ResetTransitions() const {
  std::vector<uint64_t> samples;
  samples.reserve(2 * ResetPulses());
  // The first pulse belongs to period 999 and spans 7994 to 8002; 999 edges or fewer give none.
  for (uint64_t p = kResetEvery - 1; p < edges_; p += kResetEvery) {
    samples.push_back(8 * p + 2);
    samples.push_back(8 * p + 10);
  }
  return samples;
}

uint64_t ClockPattern::WriteVcd(const std::string& path) const {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                       &std::fclose);
  if (!file) throw std::runtime_error(path + ": " + std::strerror(errno));
  static const char kHeader[] =
      "$date generated for the Edgetally benchmarks $end\n"
      "$timescale 1ns $end\n"
      "$scope module bench $end\n"
      "$var wire 1 ! clk $end\n"
      "$var wire 1 \" rst $end\n"
      "$upscope $end\n"
      "$enddefinitions $end\n"
      "#0\n"
      "$dumpvars\n"
      "0!\n"
      "0\"\n"
      "$end\n";
  uint64_t size = 0;
  auto write = [&](const char* data, size_t n) {
    if (std::fwrite(data, 1, n, file.get()) != n)
      throw std::runtime_error(path + ": " + std::strerror(errno));
    size += n;
  };
  // The array's closing zero byte is left out of the file.
  write(kHeader, sizeof kHeader - 1);

  // One clock period at a time: [reset rise] rising edge [reset fall] falling edge.
  constexpr size_t kBlock = size_t{1} << 16;
  // The block is checked only after a whole period, which adds at most three changes of 25 bytes,
  // so the extra 256 bytes hold the overrun.
  std::vector<char> buffer(kBlock + 256);
  char* out = buffer.data();
  for (uint64_t p = 0; p < edges_; ++p) {
    const uint64_t base = 8 * p;
    if (p % kResetEvery == kResetEvery - 1) {
      out = PutChange(PutTime(out, base + 2), '1', '"');
    } else if (p >= kResetEvery && p % kResetEvery == 0) {
      // The reset pulse of the period before ends here, at 8p + 2.
      out = PutChange(PutTime(out, base + 2), '0', '"');
    }
    out = PutChange(PutTime(out, base + 4), '1', '!');
    out = PutChange(PutTime(out, base + 8), '0', '!');
    if (static_cast<size_t>(out - buffer.data()) >= kBlock) {
      write(buffer.data(), static_cast<size_t>(out - buffer.data()));
      out = buffer.data();
    }
  }
  // A pulse in the last period ends after the loop: 1000 edges put its fall at 8002, just before
  // the final timestamp 8003. Zero edges also divide evenly but have no pulse to end.
  if (edges_ % kResetEvery == 0 && edges_ >= kResetEvery) {
    out = PutChange(PutTime(out, 8 * edges_ + 2), '0', '"');
  }
  out = PutTime(out, Length() - 1);
  write(buffer.data(), static_cast<size_t>(out - buffer.data()));
  // Buffered data may fail to reach the file only now, and the result of the closing fclose is not
  // seen.
  if (std::fflush(file.get()) != 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  return size;
}

uint64_t ClockPattern::WriteRaw(const std::string& path) const {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                       &std::fclose);
  if (!file) throw std::runtime_error(path + ": " + std::strerror(errno));
  constexpr size_t kBlock = size_t{1} << 16;
  std::vector<unsigned char> buffer(kBlock);
  const uint64_t length = Length();
  for (uint64_t first = 0; first < length; first += kBlock) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, length - first));
    for (size_t i = 0; i < n; ++i) {
      const uint64_t s = first + i;
      // clk is high from 4 to 8 of each period of 8 before the last; rst over [8p + 2, 8p + 10)
      // of every period p with p % 1000 == 999.
      const bool clk = s < 8 * edges_ && s % 8 >= kHalfPeriod;
      // Shifting by 2 makes the period number change where reset does: samples 7994 to 8001 give
      // 999, and 8002 gives 1000. The test for s >= 2 keeps the unsigned subtraction from
      // wrapping.
      const uint64_t period = s >= 2 ? (s - 2) / 8 : 0;
      // The bound on the period matters for 999 edges: samples 7994 and 7995 fall in period 999,
      // which has no pulse in the transition lists.
      const bool rst = s >= 2 && period < edges_ && period % kResetEvery == kResetEvery - 1;
      buffer[i] = static_cast<unsigned char>((clk ? 1 : 0) | (rst ? 2 : 0));
    }
    if (std::fwrite(buffer.data(), 1, n, file.get()) != n)
      throw std::runtime_error(path + ": " + std::strerror(errno));
  }
  if (std::fflush(file.get()) != 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  return length;
}
