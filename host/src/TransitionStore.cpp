#include "TransitionStore.h"

#include <algorithm>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace host_detail {

namespace {

// Chunks of codes double from 256 bytes up to 1 MiB: a line with few transitions costs little
// (a dump's thousands of signals each have their levels at time zero), and one with many a new
// chunk a MiB.
constexpr uint64_t kFirstChunk = 256;
constexpr uint64_t kLargestChunk = uint64_t{1} << 20;

// Makes a fresh chunk resident in one call where the system offers it: a page fault for every
// 4 KiB the writer first touches costs several times as much.
void MakeResident(uint8_t* storage, uint64_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const uintptr_t page = 4096;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(storage) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(storage) + bytes) / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)storage;
  (void)bytes;
#endif
}

}  // namespace

void TransitionStore::StartBlock(uint64_t sample) {
  if (write_ == nullptr) NextChunk();
  blocks_.push_back(Block{sample, write_});
}

void TransitionStore::NextChunk() {
  const uint64_t bytes = next_chunk_ == 0 ? kFirstChunk : next_chunk_;
  chunks_.emplace_back(new uint8_t[static_cast<size_t>(bytes)]);
  uint8_t* const chunk = chunks_.back().get();
  if (reinterpret_cast<uintptr_t>(chunk) + bytes > kAddressLimit) throw std::bad_alloc();
  if (write_ != nullptr) {
    EncodeContinuation(chunk, write_);
    chunk_bytes_ += static_cast<uint64_t>(chunk_end_ - write_);  // the mark and what is left
  }
  write_ = chunk;
  chunk_end_ = chunk + bytes;
  next_chunk_ = std::min(bytes * 2, kLargestChunk);
  if (bytes >= kLargestChunk) MakeResident(chunk, bytes);
}

uint64_t TransitionStore::Walk(const Block& block, uint64_t n, const uint8_t*& code) {
  uint64_t sample = block.first;
  code = block.codes;
  uint64_t eight;
  while (n >= 8 && SumOfEightShortGaps(code, eight)) {
    sample += eight;
    code += 8;
    n -= 8;
  }
  for (; n > 0; --n)
    sample += DecodeGap(code);
  return sample;
}

uint64_t TransitionStore::At(uint64_t i) const {
  const uint8_t* code;
  return Walk(blocks_[i >> kBlockBits], i & kBlockMask, code);
}

uint64_t TransitionStore::FirstPastInBlock(uint64_t k, uint64_t low, uint64_t high,
                                           uint64_t sample) const {
  const Block& block = blocks_[k];
  const uint64_t end = std::min((k + 1) << kBlockBits, high);
  uint64_t index = k << kBlockBits;  // a transition at or before `sample`
  uint64_t at = block.first;
  const uint8_t* code = block.codes;
  uint64_t eight;
  while (index + 8 < end && SumOfEightShortGaps(code, eight) && at + eight <= sample) {
    at += eight;
    code += 8;
    index += 8;
  }
  while (index + 1 < end) {
    const uint64_t next = at + DecodeGap(code);
    if (next > sample) break;
    at = next;
    ++index;
  }
  return std::max(index + 1, low);
}

uint64_t TransitionStore::LastBlockAtOrBefore(uint64_t below, uint64_t above,
                                              uint64_t sample) const {
  while (above - below > 1) {
    const uint64_t mid = below + (above - below) / 2;
    if (blocks_[mid].first <= sample)
      below = mid;
    else
      above = mid;
  }
  return below;
}

uint64_t TransitionStore::FirstPast(uint64_t low, uint64_t high, uint64_t sample) const {
  if (low >= high) return high;
  const uint64_t below = low >> kBlockBits;
  if (blocks_[below].first > sample) return low;
  const uint64_t above = ((high - 1) >> kBlockBits) + 1;
  return FirstPastInBlock(LastBlockAtOrBefore(below, above, sample), low, high, sample);
}

uint64_t TransitionStore::FirstPastFrom(uint64_t low, uint64_t high, uint64_t sample) const {
  if (low >= high) return high;
  const uint64_t last = (high - 1) >> kBlockBits;
  uint64_t below = low >> kBlockBits;  // the last block known to start at or before `sample`
  if (blocks_[below].first > sample) return low;
  // Gallop, then bisect: `above` is the first block known to start past `sample`, or last + 1.
  uint64_t step = 1;
  uint64_t above = last + 1;
  while (below < last) {
    const uint64_t probe = below + std::min(step, last - below);
    if (blocks_[probe].first > sample) {
      above = probe;
      break;
    }
    below = probe;
    step *= 2;
  }
  return FirstPastInBlock(LastBlockAtOrBefore(below, above, sample), low, high, sample);
}

uint64_t TransitionStore::FirstPastBackFrom(uint64_t low, uint64_t high, uint64_t sample) const {
  if (low >= high) return high;
  const uint64_t first = low >> kBlockBits;
  uint64_t above = (high - 1) >> kBlockBits;  // the first block known to start past `sample`
  if (blocks_[above].first <= sample) return FirstPastInBlock(above, low, high, sample);
  if (blocks_[first].first > sample) return low;
  // Gallop back, then bisect: `below` starts at or before `sample`.
  uint64_t step = 1;
  uint64_t below = first;
  while (above - first > 1) {
    const uint64_t probe = above - std::min(step, above - first);
    if (blocks_[probe].first <= sample) {
      below = probe;
      break;
    }
    above = probe;
    step *= 2;
  }
  return FirstPastInBlock(LastBlockAtOrBefore(below, above, sample), low, high, sample);
}

}  // namespace host_detail
