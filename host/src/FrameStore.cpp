#include "FrameStore.h"

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace host_detail {

namespace {

using namespace frame_code;

// A block takes at most this many bytes; a segment with less room left is not used further.
constexpr size_t kBlockBytes = size_t{kBlockFrames} * kMaxFrameBytes;
// Segments double from the first size up to the last, then stay there: small results cost
// little, and a long run wastes at most a block's bytes at the end of each large segment.
constexpr size_t kFirstSegmentBytes = size_t{16} << 10;
constexpr size_t kLastSegmentBytes = size_t{16} << 20;
// Made resident ahead of the writer at a time: one call in place of 256 page faults.
constexpr size_t kReadyBytes = size_t{1} << 20;

std::atomic<uint64_t> next_store_id{1};

// The frame being decoded: the fields the next one is predicted from.
struct Fields {
  uint64_t start;
  uint64_t end;
  uint64_t value;
  uint64_t second;
  uint8_t type;
  uint8_t flags;
};

// Where a thread's last Read ended, so that reading frames in order decodes each once. A plain
// record (no constructor), so that it costs no initialisation check per call. The library is
// loaded with the program, never opened later, so on ELF its thread-local block is reached
// without a call at each read.
struct ReadCursor {
  uint64_t store;  // 0: none
  uint64_t next_index;
  const unsigned char* next;
  Fields last;
  uint64_t committed;  // a committed count of the store this thread has seen
};
#if defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local ReadCursor read_cursor;

uint64_t GetVarint(const unsigned char*& in) {
  uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const unsigned char byte = *in++;
    value |= uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return value;
  }
}

uint64_t GetRaw(const unsigned char*& in) {
  uint64_t value;
  std::memcpy(&value, in, sizeof value);
  in += sizeof value;
  return value;
}

// Reads exactly the bytes of one frame: the writer may be writing the ones after them.
void Decode(const unsigned char*& in, Fields& f) {
  const unsigned code = *in++;
  const uint64_t length = f.end - f.start;
  if (code == 0) {  // back to back, as long as the one before, the count stepped on
    f.start = f.end;
    f.end = f.start + length;
    ++f.value;
    return;
  }
  switch (code & kStartMask) {
    case kStartAtLastEnd:
      f.start = f.end;
      break;
    case kStartAfterLastEnd:
      f.start = f.end + 1;
      break;
    case kStartVarint:
      f.start = f.end + UnZigZag(GetVarint(in));
      break;
    default:
      f.start = GetRaw(in);
      break;
  }
  switch (code & kEndMask) {
    case kLengthAsLast:
      f.end = f.start + length;
      break;
    case kLengthVarint:
      f.end = f.start + GetVarint(in);
      break;
    default:
      f.end = GetRaw(in);
      break;
  }
  switch (code & kValueMask) {
    case kValueNext:
      ++f.value;
      break;
    case kValueVarint:
      f.value += UnZigZag(GetVarint(in));
      break;
    case kValueRaw:
      f.value = GetRaw(in);
      break;
    default:  // kValueAsLast
      break;
  }
  if ((code & kSecondChanged) != 0) f.second += UnZigZag(GetVarint(in));
  if ((code & kKindChanged) != 0) {
    f.type = in[0];
    f.flags = in[1];
    in += 2;
  }
}

}  // namespace

FrameStore::FrameStore() : id_(next_store_id.fetch_add(1, std::memory_order_relaxed)) {}

unsigned char* FrameStore::StartBlock(unsigned char* write, uint64_t first_start) {
  const unsigned char* const previous_end = write;
  if (write == nullptr || static_cast<size_t>(segment_end_ - write) < kBlockBytes) {
    // Every step that can fail comes before the first that changes the store.
    if (segments_.size() == segments_.capacity()) segments_.reserve(segments_.size() * 2 + 8);
    size_t bytes = kFirstSegmentBytes << (segments_.size() < 10 ? segments_.size() : 10);
    if (bytes > kLastSegmentBytes) bytes = kLastSegmentBytes;
    std::unique_ptr<unsigned char[]> segment(new unsigned char[bytes]);
    blocks_.push_back({first_start, segment.get()});
    write = segment.get();
    segment_end_ = write + bytes;
    ready_end_ = write;
    segments_.push_back(std::move(segment));
  } else {
    blocks_.push_back({first_start, write});
  }
  if (static_cast<size_t>(ready_end_ - write) < kBlockBytes) {
    unsigned char* const end = static_cast<size_t>(segment_end_ - write) > kReadyBytes
                                   ? write + kReadyBytes
                                   : segment_end_;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const uintptr_t page = 4096;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(ready_end_) + page - 1) / page * page;
    const uintptr_t to = reinterpret_cast<uintptr_t>(end) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    ready_end_ = end;
  }
  if (current_ != nullptr) {
    encoded_.store(
        encoded_.load(std::memory_order_relaxed) + static_cast<uint64_t>(previous_end - current_),
        std::memory_order_relaxed);
  }
  started_.store(started_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  current_ = write;
  return write;
}

uint64_t FrameStore::FindStart(uint64_t low, uint64_t high, uint64_t sample) const {
  // The last block whose first start is before the sample holds the answer, or the block after
  // it starts with it.
  uint64_t first = low / kBlockFrames;
  uint64_t last = (high - 1) / kBlockFrames;
  while (first < last) {
    const uint64_t middle = first + (last - first + 1) / 2;
    if (blocks_[middle].first_start < sample) {
      first = middle;
    } else {
      last = middle - 1;
    }
  }
  const uint64_t begin = first * kBlockFrames > low ? first * kBlockFrames : low;
  const uint64_t end = (first + 1) * kBlockFrames < high ? (first + 1) * kBlockFrames : high;
  Frame frame;
  for (uint64_t i = begin; i < end; ++i) {
    Read(i, frame);
    if (frame.start_sample >= sample) return i;
  }
  return end;
}

uint64_t FrameStore::EncodedBytes() const {
  const uint64_t blocks = started_.load(std::memory_order_relaxed);
  const uint64_t current = blocks > 0 ? kBlockBytes : 0;
  return encoded_.load(std::memory_order_relaxed) + current + blocks * sizeof(Block);
}

bool FrameStore::ReadCommitted(uint64_t index, const std::atomic<uint64_t>& committed,
                               Frame& frame) const {
  ReadCursor& cursor = read_cursor;
  if (cursor.store == id_ && index < cursor.committed) {
    Read(index, frame);
    return true;
  }
  const uint64_t now = committed.load(std::memory_order_acquire);
  if (index >= now) return false;
  Read(index, frame);  // the cursor is this store's from here on
  cursor.committed = now;
  return true;
}

void FrameStore::Read(uint64_t index, Frame& frame) const {
  ReadCursor& cursor = read_cursor;
  const uint64_t first = index - index % kBlockFrames;
  // The cursor serves when it stands inside this block, at or before the frame, or just after it:
  // a host that reads a frame and then asks the analyzer for its text reads it twice.
  if (cursor.store != id_ || cursor.next_index <= first || cursor.next_index > index + 1) {
    const Block& block = blocks_[index / kBlockFrames];
    if (cursor.store != id_) cursor.committed = 0;
    cursor.store = id_;
    cursor.next_index = first;
    cursor.next = block.bytes;
    cursor.last = Fields{block.first_start, block.first_start, 0, 0, 0, 0};
  }
  while (cursor.next_index <= index) {
    Decode(cursor.next, cursor.last);
    ++cursor.next_index;
  }
  frame.start_sample = cursor.last.start;
  frame.end_sample = cursor.last.end;
  frame.value = cursor.last.value;
  frame.second_value = cursor.last.second;
  frame.type = cursor.last.type;
  frame.flags = cursor.last.flags;
}

}  // namespace host_detail
