#include "VcdTimeStep.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each thread reads a window of the file at a time into a buffer of its own: mapping the file
// instead costs more here in page faults and in unmapping while other threads run.
constexpr uint64_t kWindow = uint64_t{2} << 20;
// Windows overlap by this much: longer than a timestamp and the vector value before it, so that a
// timestamp cut by a window's end is read whole in the next, and the word before a '#' is there
// to look at. A timestamp seen twice changes no divisor.
constexpr uint64_t kOverlap = 256;
// A thread for every so many bytes, up to kThreads.
constexpr uint64_t kBytesPerThread = uint64_t{32} << 20;
constexpr unsigned kThreads = 4;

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

uint64_t VcdTimeStep::Scan(const char* data, size_t size, uint64_t step, Piece piece) {
  const char* const end = data + size;
  const char* const floor = data - piece.before;
  const char* p = data;
  while (p < end) {
    const char* hash = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(end - p)));
    if (hash == nullptr) break;
    p = hash + 1;
    if (hash == floor ? piece.before != 0 : !IsBlank(hash[-1])) continue;
    // The word before: a vector or real value makes this word its identifier code.
    const char* before = hash;
    while (before > floor && IsBlank(before[-1]))
      --before;
    const char* word = before;
    while (word > floor && !IsBlank(word[-1]))
      --word;
    if (word < before && std::strchr("bBrRsS", *word) != nullptr) continue;
    uint64_t time = 0;
    const char* q = p;
    while (q < end && q - p < 19 && static_cast<unsigned char>(*q - '0') <= 9)
      time = time * 10 + static_cast<uint64_t>(*q++ - '0');
    if (q == p) continue;
    if (q == end && !piece.last) break;
    p = q;
    if (time == 0) continue;
    step = step == 0 || time % step != 0 ? Gcd(time, step) : step;
    if (step == 1) break;  // nothing finer
  }
  return step;
}

namespace {

// The step of the file's bytes [begin, end), `body` being where the body starts and `size` the
// file's size; false when a window cannot be read.
bool ScanRange(int fd, uint64_t body, uint64_t begin, uint64_t end, uint64_t size, bool (*stop)(),
               uint64_t& step) {
  std::vector<char> buffer(static_cast<size_t>(kWindow + 2 * kOverlap));
  for (uint64_t at = begin; at < end && step != 1; at += kWindow) {
    if (stop != nullptr && stop()) return false;
    // From a little before the window, for the timestamps cut by the one before, and as much
    // again before that for the words before them.
    const uint64_t from = at == body ? body : std::max(body, at - kOverlap);
    const uint64_t context = std::max(body, from - std::min(from, kOverlap));
    const uint64_t to = std::min(end, at + kWindow);
    const size_t length = static_cast<size_t>(to - context);
    size_t got = 0;
    while (got < length) {
      const ssize_t n =
          ::pread(fd, buffer.data() + got, length - got, static_cast<off_t>(context + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    VcdTimeStep::Piece piece;
    piece.before = static_cast<size_t>(from - context);
    piece.last = to == size;
    step = VcdTimeStep::Scan(buffer.data() + piece.before, static_cast<size_t>(to - from), step,
                             piece);
  }
  return true;
}

}  // namespace

uint64_t VcdTimeStep::ScanFile(const std::string& path, uint64_t offset, bool (*stop)()) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info = {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) <= offset) {
    ::close(fd);
    return 0;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const uint64_t total = size - offset;
  const unsigned threads = static_cast<unsigned>(
      std::clamp<uint64_t>(total / kBytesPerThread, 1,
                           std::min(kThreads, std::max(1u, std::thread::hardware_concurrency()))));
  std::vector<uint64_t> steps(threads, 0);
  std::vector<char> failed(threads, 0);
  const uint64_t part = (total + threads - 1) / threads;
  const auto scan = [&](unsigned i) {
    const uint64_t begin = offset + i * part;
    const uint64_t end = std::min(size, begin + part);
    if (begin < end && !ScanRange(fd, offset, begin, end, size, stop, steps[i])) failed[i] = 1;
  };
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < threads; ++i)
    workers.emplace_back(scan, i);
  scan(0);
  for (std::thread& worker : workers)
    worker.join();
  ::close(fd);
  uint64_t step = 0;
  for (unsigned i = 0; i < threads; ++i) {
    if (failed[i]) return 0;
    step = Gcd(step, steps[i]);
  }
  return step;
}
