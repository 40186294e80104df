/*
 * Scan() jumps from one '#' to the next and looks back from each to decide whether it begins a
 * timestamp, folding accepted times into a running divisor. ScanFile() maps a file and passes it
 * the bytes from the offset on. Neither keeps state between calls.
 */
#include "VcdTimeStep.h"

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

uint64_t Gcd(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

uint64_t VcdTimeStep::Scan(const char* data, size_t size) {
  const char* const end = data + size;
  const char* p = data;
  uint64_t step = 0;
  while (p < end) {
    const char* hash = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(end - p)));
    if (hash == nullptr) break;
    p = hash + 1;
    // A '#' at the very start has no byte before it to read.
    if (hash != data && !IsBlank(hash[-1])) continue;
    // The word before: a vector or real value makes this word its identifier code.
    const char* before = hash;
    while (before > data && IsBlank(before[-1]))
      --before;
    const char* word = before;
    while (word > data && !IsBlank(word[-1]))
      --word;
    if (word < before && std::strchr("bBrRsS", *word) != nullptr) continue;
    uint64_t time = 0;
    const char* q = p;
    // Nineteen digits stay below 10^19, which fits 64 bits.
    while (q < end && q - p < 19 && static_cast<unsigned char>(*q - '0') <= 9)
      time = time * 10 + static_cast<uint64_t>(*q++ - '0');
    if (q == p) continue;
    p = q;
    if (time == 0) continue;
    // Times 100 and 250 give 100, then 50; a later 300 is a multiple and skips Gcd().
    step = step == 0 || time % step != 0 ? Gcd(time, step) : step;
    if (step == 1) break;  // nothing finer
  }
  return step;
}

uint64_t VcdTimeStep::ScanFile(const std::string& path, uint64_t offset) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info = {};
  uint64_t step = 0;
  // Keeps the subtraction below from wrapping.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) > offset) {
    const size_t size = static_cast<size_t>(info.st_size);
    // Mapped from 0 because mmap needs a page-aligned file offset.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      ::madvise(mapped, size, MADV_SEQUENTIAL);
      step = Scan(static_cast<const char*>(mapped) + offset, size - static_cast<size_t>(offset));
      ::munmap(mapped, size);
    }
  }
  ::close(fd);
  return step;
}
