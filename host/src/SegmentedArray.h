#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace host_detail {

// An append-only array whose elements never move: storage grows by segments that double in size
// (2^FirstBits elements, then twice, four times as many, ...), found by index with two shifts. One
// writer appends; readers may read elements below a count the writer published with a release
// store, while it appends. Untouched parts of a fresh segment cost no resident memory.
template <typename T, unsigned FirstBits = 10>
class SegmentedArray {
  static_assert(std::is_trivially_copyable<T>::value, "elements are copied as bytes");

 public:
  static constexpr unsigned kFirstBits = FirstBits;
  static constexpr int kMaxSegments = 54;

  SegmentedArray() = default;
  ~SegmentedArray() {
    for (T* segment : segments_)
      ::operator delete(segment);
  }
  SegmentedArray(const SegmentedArray&) = delete;
  SegmentedArray& operator=(const SegmentedArray&) = delete;

  uint64_t size() const { return size_; }

  // Writer only.
  void push_back(const T& value) {
    if (size_ == ready_end_) Advance();
    write_[size_ - write_begin_] = value;
    ++size_;
  }

  const T& operator[](uint64_t index) const {
    int segment;
    uint64_t offset;
    Locate(index, segment, offset);
    return segments_[segment][offset];
  }

  // Where index lives: its segment and the offset in it.
  static void Locate(uint64_t index, int& segment, uint64_t& offset) {
    const uint64_t block = (index >> kFirstBits) + 1;
    segment = 63 - __builtin_clzll(block);
    offset = index - Begin(segment);
  }
  static uint64_t Begin(int segment) { return ((uint64_t{1} << segment) - 1) << kFirstBits; }
  static uint64_t Capacity(int segment) { return uint64_t{1} << (segment + kFirstBits); }
  // The segment's storage; valid for the elements below the published count.
  const T* Segment(int segment) const { return segments_[segment]; }

  // Writer only, for writers that keep their own count: the storage of `segment`, allocated if
  // it is not yet. Segments must be asked for in order.
  T* AllocateSegment(int segment) {
    while (segment_count_ <= segment)
      Grow();
    return segments_[segment];
  }

 private:
  // Past the part of the segment made resident: the next part, or a new segment.
  void Advance() {
    if (size_ == write_end_) Grow();
    Prepare();
  }

  // Makes the next stretch of the segment resident in one call where the system offers it: a page
  // fault for every 4 KiB the writer first touches costs several times as much.
  void Prepare() {
    const uint64_t end = write_end_ - size_ > kReadyElements ? size_ + kReadyElements : write_end_;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const uintptr_t page = 4096;
    const uintptr_t from =
        (reinterpret_cast<uintptr_t>(write_ + (size_ - write_begin_)) + page - 1) / page * page;
    const uintptr_t to = reinterpret_cast<uintptr_t>(write_ + (end - write_begin_)) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    ready_end_ = end;
  }

  void Grow() {
    const int segment = segment_count_;
    if (segment >= kMaxSegments) throw std::bad_alloc();
    const uint64_t bytes = Capacity(segment) * sizeof(T);
    if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
    T* storage = static_cast<T*>(::operator new(static_cast<size_t>(bytes)));
    segments_[segment] = storage;
    segment_count_ = segment + 1;
    write_ = storage;
    write_begin_ = Begin(segment);
    write_end_ = write_begin_ + Capacity(segment);
  }

  T* segments_[kMaxSegments] = {};
  int segment_count_ = 0;
  uint64_t size_ = 0;
  T* write_ = nullptr;
  uint64_t write_begin_ = 0;
  uint64_t write_end_ = 0;
  uint64_t ready_end_ = 0;  // the writer's next call to Advance()
  // Elements made resident at a time: 1 MiB of them.
  static constexpr uint64_t kReadyElements = (uint64_t{1} << 20) / sizeof(T);
};

}  // namespace host_detail
