#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "SegmentedArray.h"
#include "TransitionCode.h"

namespace host_detail {

// One line's transition samples, compact: in blocks of 128, each block a header (its first
// sample, where its codes are) and the gaps from each transition to the next as codes of
// TransitionCode.h. A clock that toggles every few dozen samples costs a byte and an eighth a
// transition; no block costs more than 8 bytes a transition but for gaps of 2^56 samples or more
// (at most 255 of a line, 9 bytes each) and for gaps of 2^49 or more (at most 32767 of a line,
// 8 bytes each, a block of nothing but those paying its 8 header bytes on top).
//
// Nothing stored ever moves or changes: headers lie in a SegmentedArray and codes in chunks that
// are never freed before the store (a mark at a chunk's end leads on to the next). So one writer
// appends while readers decode the transitions below a count the writer published with a release
// store (a sealed block never changes; the open one is read up to that count). Transition i is
// found in its block's header and decoded from there: O(block); searches by sample bisect the
// headers first: O(log blocks + block).
class TransitionStore {
 public:
  static constexpr unsigned kBlockBits = 7;
  static constexpr uint64_t kBlock = uint64_t{1} << kBlockBits;  // transitions a block
  static constexpr uint64_t kBlockMask = kBlock - 1;

  struct Block {
    uint64_t first;        // the sample of the block's first transition
    const uint8_t* codes;  // the gaps to its other transitions, in order
  };

  TransitionStore() = default;
  TransitionStore(const TransitionStore&) = delete;
  TransitionStore& operator=(const TransitionStore&) = delete;

  // Writer only: transitions appended, and the bytes they take (headers, codes and the unused
  // ends of chunks).
  uint64_t size() const { return size_; }
  uint64_t Bytes() const { return chunk_bytes_ + blocks_.size() * sizeof(Block); }

  // Writer only. `sample` lies after the previous one; the caller checks.
  void Append(uint64_t sample) {
    if ((size_ & kBlockMask) == 0) {
      StartBlock(sample);
    } else {
      // Room for the longest code and, after it, the mark that leads to the next chunk.
      if (chunk_end_ - write_ < static_cast<std::ptrdiff_t>(2 * kMaxCodeBytes)) NextChunk();
      uint8_t* const end = EncodeGap(sample - last_, write_);
      chunk_bytes_ += static_cast<uint64_t>(end - write_);
      write_ = end;
    }
    last_ = sample;
    ++size_;
  }

  // Below a published count: the header of block k, and transition i.
  const Block& BlockAt(uint64_t k) const { return blocks_[k]; }
  uint64_t At(uint64_t i) const;
  // The sample of transition n of `block` (n below 128 and published), and in `code` the place
  // of the gap after it.
  static uint64_t Walk(const Block& block, uint64_t n, const uint8_t*& code);
  // The first index in [low, high) whose transition lies past `sample`, or `high` when none does
  // (high at most the published count): a bisection of the headers, then a walk in one block.
  uint64_t FirstPast(uint64_t low, uint64_t high, uint64_t sample) const;
  // The same, galloping over the headers from low's block on, so that a search that ends near
  // `low` costs little.
  uint64_t FirstPastFrom(uint64_t low, uint64_t high, uint64_t sample) const;
  // The same, galloping back from the block of high - 1, for a search that ends near `high`.
  uint64_t FirstPastBackFrom(uint64_t low, uint64_t high, uint64_t sample) const;

 private:
  void StartBlock(uint64_t sample);
  // Goes on in a new chunk, leaving the mark that leads there where the codes stopped.
  void NextChunk();
  // The first index in [low, high) past `sample`, within block k, whose first transition lies at
  // or before `sample`.
  uint64_t FirstPastInBlock(uint64_t k, uint64_t low, uint64_t high, uint64_t sample) const;
  // The last block in [below, above) that starts at or before `sample`, when `below` does.
  uint64_t LastBlockAtOrBefore(uint64_t below, uint64_t above, uint64_t sample) const;

  SegmentedArray<Block, 6> blocks_;  // 64 headers (8192 transitions) in the first segment
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;  // writer only
  uint8_t* write_ = nullptr;                        // the next code's place in the last chunk
  uint8_t* chunk_end_ = nullptr;
  uint64_t chunk_bytes_ = 0;  // codes, marks and the unused ends of chunks
  uint64_t next_chunk_ = 0;
  uint64_t size_ = 0;
  uint64_t last_ = 0;  // the sample of the last transition
};

}  // namespace host_detail
