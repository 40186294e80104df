/*
 * Generates value change dumps as benchmark input, straight to disk and the same bytes on each run
 * for a given step count. Text gathers in a string and goes out through Output in blocks of about
 * 64 KiB, so memory stays small however long the dump is. Declarations and changes share Code for
 * identifiers and IsVector for widths, which keeps the header and the body in agreement. Any write
 * failure surfaces as an exception, at the latest in Close.
 */
#include "WideDump.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Identifier codes as simulators make them: printable characters, shortest first.
std::string Code(uint32_t index) {
  // Least significant digit first, with no zero digit: 0 gives `!`, 93 gives `~` and 94 gives
  // `!!`. The decrement in the loop condition is what makes 94 start the two-character codes
  // without skipping any.
  std::string code;
  do {
    code += static_cast<char>('!' + index % 94);
    index /= 94;
  } while (index-- != 0);
  return code;
}

// Signal 0, the clock, must stay scalar: Write gives it one-character values.
bool IsVector(uint32_t signal) {
  return signal % 3 == 2;
}

class Output {
 public:
  explicit Output(const std::string& path)
      : path_(path), file_(std::fopen(path.c_str(), "wb"), &std::fclose) {
    if (!file_) throw std::runtime_error(path + ": " + std::strerror(errno));
  }
  void Put(const std::string& text) { Put(text.data(), text.size()); }
  void Put(const char* data, size_t n) {
    if (std::fwrite(data, 1, n, file_.get()) != n)
      throw std::runtime_error(path_ + ": " + std::strerror(errno));
    size_ += n;
  }
  // Flushes so that an error in buffered bytes is thrown here; the file itself is closed by the
  // destructor, which reports nothing.
  uint64_t Close() {
    if (std::fflush(file_.get()) != 0) throw std::runtime_error(path_ + ": " + std::strerror(errno));
    return size_;
  }

 private:
  std::string path_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  uint64_t size_ = 0;
};

}  // namespace

WideDump::WideDump(uint64_t steps) : steps_(steps) {}

uint64_t WideDump::StepsForBytes(uint64_t bytes) {
  // About 13 vector changes of 38 bytes, 27 scalar ones of 5 and a timestamp per step.
  return bytes / 585 + 2;
}

uint64_t WideDump::Write(const std::string& path) const {
  Output out(path);
  std::string header =
      "$date generated for the Edgetally benchmarks $end\n$version WideDump $end\n"
      "$timescale 1ps $end\n$scope module top $end\n";
  for (uint32_t i = 0; i < kSignals; ++i) {
    header += IsVector(i) ? "$var wire 32 " : "$var wire 1 ";
    header += Code(i) + (i == 0 ? " clk" : " s" + std::to_string(i)) +
              (IsVector(i) ? " [31:0] $end\n" : " $end\n");
  }
  header += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  for (uint32_t i = 0; i < kSignals; ++i)
    header += (IsVector(i) ? "b0 " : "0") + Code(i) + "\n";
  header += "$end\n";
  out.Put(header);

  std::vector<std::string> codes(kSignals);
  for (uint32_t i = 0; i < kSignals; ++i)
    codes[i] = Code(i);
  std::vector<bool> levels(kSignals, false);
  // A fixed seed, used without a standard distribution, repeats the same sequence with any
  // standard library.
  std::mt19937 random(20261218);
  std::string block;
  block.reserve(1 << 17);
  char number[24];
  for (uint64_t step = 1; step <= steps_; ++step) {
    block += '#';
    block.append(number, std::to_chars(number, number + sizeof number, step * kStepPs).ptr);
    block += '\n';
    block += (step % 2 == 1) ? '1' : '0';
    block += "!\n";
    // The other changes of the step, on distinct signals (2999 is prime).
    const uint32_t base = static_cast<uint32_t>(random() % (kSignals - 1));
    for (uint32_t j = 0; j + 1 < kChangesPerStep; ++j) {
      // The result lies in 1 to 2999, so the clock is not hit. With base 2990 and j = 1, 3061 %
      // 2999 = 62 gives signal 63.
      const uint32_t signal = 1 + (base + j * 71) % (kSignals - 1);
      if (IsVector(signal)) {
        block += 'b';
        uint32_t bits = static_cast<uint32_t>(random());
        bool leading = true;
        for (int b = 31; b >= 0; --b) {
          const bool bit = ((bits >> b) & 1) != 0;
          if (bit) leading = false;
          // Leading zeros are dropped but the last bit is kept: 5 is written `b101` and 0 is
          // written `b0`.
          if (!leading || b == 0) block += bit ? '1' : '0';
        }
        block += ' ';
      } else {
        // Toggling the remembered level makes each scalar entry a real change from the zeros of
        // $dumpvars.
        levels[signal] = !levels[signal];
        block += levels[signal] ? '1' : '0';
      }
      block += codes[signal];
      block += '\n';
    }
    if (block.size() >= (1 << 16)) {
      out.Put(block);
      block.clear();
    }
  }
  // A last timestamp without changes gives the final clock level a full step: two steps end with
  // #1500.
  block += '#';
  block.append(number, std::to_chars(number, number + sizeof number, (steps_ + 1) * kStepPs).ptr);
  block += '\n';
  out.Put(block);
  return out.Close();
}

uint64_t WideDump::WriteHeaderOnly(const std::string& path, uint32_t signals) {
  Output out(path);
  std::string text = "$timescale 1ns $end\n$scope module top $end\n";
  for (uint32_t i = 0; i < signals; ++i) {
    text += "$var wire 1 " + Code(i) + " sig" + std::to_string(i) + " $end\n";
    if (text.size() >= (1 << 16)) {
      out.Put(text);
      text.clear();
    }
  }
  text += "$upscope $end\n$enddefinitions $end\n#0\n0!\n#1\n1!\n#2\n";
  out.Put(text);
  return out.Close();
}
