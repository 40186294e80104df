#include "ParallelVcdFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppError.h"
#include "Interrupt.h"
#include "VcdBodyCut.h"
#include "VcdReader.h"

namespace {

// Bytes looked at a time for the next timestamp line, which is mostly a few lines on.
constexpr size_t kScan = 4096;
// The file came out shorter than its size: it is being written or cut meanwhile.
constexpr int kShorter = -1;
// Chunks read ahead of the one handed on, per worker.
constexpr size_t kAheadPerThread = 2;

}  // namespace

ParallelVcdFile::ParallelVcdFile(const std::string& path, uint64_t offset, VcdReader& reader,
                                 const Options& options)
    : path_(path),
      offset_(offset),
      reader_(reader),
      chunk_size_(options.chunk_size != 0
                      ? options.chunk_size
                      : std::max<size_t>(size_t{1} << 19, reader.Signals() * 512)),
      done_(offset) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    throw AppError::Failure(path + ": " + std::strerror(error));
  }
  size_ = static_cast<uint64_t>(status.st_size);
  offset_ = std::min(offset_, size_);
  unsigned threads = options.threads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  threads_ = threads;
  slots_.resize(kAheadPerThread * threads);
  // Chunk i begins at the first timestamp line from offset_ + i * chunk_size_ on (the first at
  // offset_): those that begin before the end of the file.
  const uint64_t body = size_ - offset_;
  past_end_ = std::max<uint64_t>(1, (body + chunk_size_ - 1) / chunk_size_);
}

ParallelVcdFile::~ParallelVcdFile() {
  {
    // The chunks left are freed by the workers as they stop, all at once.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    for (Chunk& slot : slots_)
      spent_.push_back(std::move(slot));
  }
  wanted_.notify_all();
  for (std::thread& worker : workers_)
    worker.join();
  ::close(fd_);
}

void ParallelVcdFile::Pump(int timeout_ms) {
  if (finished_) return;
  // Chunks are read from the reader's state as it is when they are asked for: after the run has
  // said which channels it uses, for the first.
  if (!template_ || !reader_.Current(*template_)) {
    std::shared_ptr<const VcdReader> chunk_template = reader_.ChunkTemplate();
    std::lock_guard<std::mutex> lock(mutex_);
    template_ = std::move(chunk_template);
  }
  if (workers_.empty()) {
    // Ctrl-C is for the main thread to see.
    Interrupt::BlockedInScope blocked;
    for (unsigned i = 0; i < threads_; ++i)
      workers_.emplace_back(&ParallelVcdFile::Work, this);
  }
  Chunk chunk;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    Chunk& slot = slots_[base_ % slots_.size()];
    if (!ready_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [&slot] { return slot.ready; }))
      return;
    chunk = std::move(slot);
    slot = Chunk();
    ++base_;
  }
  wanted_.notify_all();
  if (chunk.error != 0) {
    throw AppError::Failure(path_ + ": " +
                            (chunk.error == kShorter
                                 ? std::string("the file got shorter while it was read")
                                 : std::string(std::strerror(chunk.error))));
  }
  ++handed_;
  if (!chunk.bytes.empty() &&
      reader_.TakeChunk(chunk.reading.get(), chunk.bytes.data(), chunk.bytes.size()))
    ++taken_;
  done_ = chunk.end;
  {
    // A chunk's reader holds a copy of every signal: the workers free it, not this thread.
    std::lock_guard<std::mutex> lock(mutex_);
    spent_.push_back(std::move(chunk));
  }
  if (done_ >= size_) {
    finished_ = true;
    reader_.Finish();
  }
}

void ParallelVcdFile::Work() {
  for (;;) {
    uint64_t index = 0;
    std::shared_ptr<const VcdReader> chunk_template;
    Chunk reused;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wanted_.wait(
          lock, [this] { return stop_ || (next_ < past_end_ && next_ < base_ + slots_.size()); });
      if (stop_) {
        while (!spent_.empty()) {
          Chunk left = std::move(spent_.back());
          spent_.pop_back();
          lock.unlock();
          left = Chunk();
          lock.lock();
        }
        return;
      }
      index = next_++;
      chunk_template = template_;
      // A spent chunk's storage is reused, one a chunk: a buffer whose pages are already the
      // process's and a reader that needs no new room. The rest wait for the other workers.
      if (!spent_.empty()) {
        reused = std::move(spent_.back());
        spent_.pop_back();
      }
    }
    Chunk chunk;
    try {
      chunk = Read(index, *chunk_template, std::move(reused));
    } catch (const std::bad_alloc&) {
      // Told where the chunk is handed on, as the file's failure.
      chunk = Chunk();
      chunk.error = ENOMEM;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Chunk& slot = slots_[index % slots_.size()];
      slot = std::move(chunk);
      slot.ready = true;
    }
    ready_.notify_one();
  }
}

ParallelVcdFile::Chunk ParallelVcdFile::Read(uint64_t index, const VcdReader& chunk_template,
                                             Chunk spent) const {
  Chunk chunk;
  // Resized below, the buffer is zero-filled only where it grows.
  chunk.bytes = std::move(spent.bytes);
  const uint64_t from = offset_ + index * chunk_size_;
  const uint64_t to = from + chunk_size_;
  uint64_t time = 0;
  uint64_t next_time = 0;
  chunk.begin = index == 0 ? offset_ : Cut(from, chunk_template, time, chunk.error);
  chunk.end = to >= size_ ? size_ : Cut(to, chunk_template, next_time, chunk.error);
  if (chunk.error != 0 || chunk.end <= chunk.begin) {
    chunk.end = std::max(chunk.begin, chunk.end);
    chunk.bytes.clear();
    return chunk;
  }
  chunk.bytes.resize(static_cast<size_t>(chunk.end - chunk.begin));
  if (!ReadAt(chunk.bytes.data(), chunk.bytes.size(), chunk.begin, chunk.error)) return chunk;
  // The first chunk goes on from wherever the reader stopped: it is fed.
  if (index != 0) {
    chunk.reading = VcdReader::ReadChunk(chunk_template, chunk.bytes.data(), chunk.bytes.size(),
                                         chunk.end >= size_, next_time, std::move(spent.reading));
  }
  return chunk;
}

uint64_t ParallelVcdFile::Cut(uint64_t from, const VcdReader& reading, uint64_t& time,
                              int& error) const {
  return VcdBodyCut::Cut(
      from, size_,
      [this, &error](uint64_t at, uint64_t& line_time) { return NextLine(at, line_time, error); },
      [&reading](uint64_t line_time, uint64_t& sample) {
        return reading.SampleOf(line_time, sample);
      },
      time);
}

uint64_t ParallelVcdFile::NextLine(uint64_t from, uint64_t& time, int& error) const {
  std::vector<char> buffer(kScan);
  // From the byte before, which must end a line.
  uint64_t at = from - 1;
  for (;;) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kScan, size_ - at));
    if (!ReadAt(buffer.data(), size, at, error)) return size_;
    const bool at_end = at + size >= size_;
    size_t found = 0;
    if (VcdBodyCut::Find(buffer.data(), size, 1, at_end, found, time)) return at + found;
    if (at_end) return size_;
    at += found - 1;
  }
}

bool ParallelVcdFile::ReadAt(char* buffer, size_t size, uint64_t at, int& error) const {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, buffer + got, size - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : kShorter;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}
