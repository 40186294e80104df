/*
 * Turns a byte stream split anywhere into transitions per channel. Feed() cuts it into whole
 * samples, holding a split one in partial_ until the next chunk completes it, and Sample()
 * compares each with previous_ to batch one transition per changed bit. The first sample supplies
 * the initial levels, so the sink's Begin() comes with it, or from Finish() with all levels low
 * when no sample came. Feed() flushes the batch before it publishes, so the sink holds the
 * transitions of a length before it hears of that length.
 */
#include "RawReader.h"

#include <string>

#include "CaptureError.h"

namespace {
constexpr size_t kBatch = size_t{1} << 14;
}  // namespace

// Shifting a 64-bit value by 64 is undefined, so 64 channels get their full mask separately. 12
// channels take (12 + 7) / 8 = 2 bytes and the mask 0xFFF.
RawReader::RawReader(CaptureSink& sink, Options options)
    : sink_(sink),
      options_(options),
      bytes_per_sample_((options.channels + 7) / 8),
      mask_(options.channels >= 64 ? ~uint64_t{0} : (uint64_t{1} << options.channels) - 1) {
  if (options.channels < 1 || options.channels > 64) {
    throw CaptureError(
        0, "raw captures hold 1 to 64 channels, not " + std::to_string(options.channels));
  }
}

RawReader::~RawReader() = default;

void RawReader::Feed(const char* data, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* const end = p + size;
  if (partial_size_ > 0) {
    while (partial_size_ < bytes_per_sample_ && partial_size_ < sizeof partial_ && p < end)
      partial_[partial_size_++] = *p++;
    if (partial_size_ == bytes_per_sample_) {
      Sample(partial_);
      partial_size_ = 0;
    }
  }
  while (partial_size_ == 0 && static_cast<size_t>(end - p) >= bytes_per_sample_) {
    Sample(p);
    p += bytes_per_sample_;
  }
  while (p < end)
    partial_[partial_size_++] = *p++;
  FlushBatch();
  if (begun_) sink_.Publish(samples_);
}

void RawReader::Finish() {
  if (partial_size_ > 0) {
    const auto bytes = [](size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); };
    throw CaptureError(0, "the input ends inside a sample (" + bytes(partial_size_) +
                              " left over; each sample is " + bytes(bytes_per_sample_) + ")");
  }
  if (!begun_) BeginCapture(0);
  FlushBatch();
  sink_.End(samples_);
}

// From the next sample on the channels left out stay where they were: no transitions, which no
// one wants, for them.
void RawReader::UseOnly(const std::vector<bool>& in_use) {
  uint64_t used = 0;
  for (uint32_t i = 0; i < options_.channels && i < in_use.size(); ++i) {
    if (in_use[i]) used |= uint64_t{1} << i;
  }
  mask_ &= used;
  // The dropped bits must leave previous_ as well, or the next sample would differ in them and
  // emit a transition for a channel left out.
  previous_ &= mask_;
}

void RawReader::Sample(const unsigned char* bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes_per_sample_; ++i)
    value |= uint64_t{bytes[i]} << (8 * i);
  value &= mask_;
  if (!begun_) {
    BeginCapture(value);
  } else if (value != previous_) {
    // Each round clears the lowest set bit, so channels come in ascending order: from 0b0011 to
    // 0b0110, changed is 0b0101 and channels 0 and 2 get transitions.
    for (uint64_t changed = value ^ previous_; changed != 0; changed &= changed - 1) {
      batch_.push_back({static_cast<uint32_t>(__builtin_ctzll(changed)), samples_});
    }
    if (batch_.size() >= kBatch) FlushBatch();
  }
  previous_ = value;
  ++samples_;
}

void RawReader::BeginCapture(uint64_t first) {
  CaptureSink::Header header;
  header.sample_rate_hz = options_.sample_rate_hz;
  for (uint32_t i = 0; i < options_.channels; ++i) {
    header.channels.push_back({"D" + std::to_string(i), ((first >> i) & 1) != 0});
  }
  begun_ = true;
  sink_.Begin(header);
}

void RawReader::FlushBatch() {
  if (batch_.empty()) return;
  sink_.Transitions(batch_.data(), batch_.size());
  batch_.clear();
}
