#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Frame.h"
#include "FrameCode.h"
#include "SegmentedArray.h"

namespace host_detail {

// The frames of one results object, encoded (host/include/FrameCode.h) in blocks of
// frame_code::kBlockFrames. The blocks lie in byte segments that never move, found through an index
// of their first starts. One writer (the results' inline AddFrame) fills the current block; readers
// decode frames below a count that the writer published with a release store after it wrote them,
// while it goes on writing later bytes. Bytes once written are never written again.
class FrameStore {
 public:
  FrameStore();
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  // [writer] Begins the next block, whose first frame starts at first_start: returns where its
  // bytes go, `write` itself when the current segment still has room for a whole block. Throws
  // std::bad_alloc, changing nothing, when memory runs out.
  unsigned char* StartBlock(unsigned char* write, uint64_t first_start);

  // [any thread] Frame `index`, which must be below a published count. Decodes from its block's
  // start, or from the frame before when this thread's previous Read was of that one, or nothing
  // when it was of this one.
  void Read(uint64_t index, Frame& frame) const;
  // [any thread] The same for any index: false when it is not below `committed`, the count the
  // writer publishes with release stores. The count is loaded only when the index passes the
  // one this thread saw last, so readers at every row do not take the writer's cache line
  // from it at every frame.
  bool ReadCommitted(uint64_t index, const std::atomic<uint64_t>& committed, Frame& frame) const;

  // [any thread] Where block `block` starts (its first frame's start), for blocks of published
  // frames.
  uint64_t FirstStart(uint64_t block) const { return blocks_[block].first_start; }

  // [any thread] The first of the frames low to high - 1 (below a published count) whose start is
  // at or after `sample`, or `high`; their starts must not decrease. Decodes one block at most.
  uint64_t FindStart(uint64_t low, uint64_t high, uint64_t sample) const;

  // [any thread] The bytes the frames take, their blocks' index included, to within a block: the
  // current one is counted at the most it may take.
  uint64_t EncodedBytes() const;

 private:
  struct Block {
    uint64_t first_start;
    const unsigned char* bytes;
  };

  const uint64_t id_;  // never reused, so that a thread's cursor never outlives its store
  SegmentedArray<Block> blocks_;
  std::vector<std::unique_ptr<unsigned char[]>> segments_;
  unsigned char* segment_end_ = nullptr;
  unsigned char* ready_end_ = nullptr;      // made resident up to here
  const unsigned char* current_ = nullptr;  // the current block's bytes
  // The bytes of the blocks before it, and the blocks begun; written by the writer alone.
  std::atomic<uint64_t> encoded_{0};
  std::atomic<uint64_t> started_{0};
};

}  // namespace host_detail
