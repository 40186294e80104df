/*
 * Turns packed logic samples, one bit per channel, into transitions for a CaptureSink. The first
 * packet fixes which channels the data can hold and their starting levels; after that Feed() picks
 * a word width, Scan() compares each sample with the one before, and changes collect in batch_.
 * The level word and the sample count carry over between packets, so packet borders leave no trace
 * in the transitions. Finish() closes the capture once.
 */
#include "LogicUnpacker.h"

#include <cstring>
#include <utility>

#include "CaptureError.h"

namespace {
constexpr size_t kBatch = size_t{1} << 14;
}  // namespace

LogicUnpacker::LogicUnpacker(CaptureSink& sink, std::vector<Channel> channels)
    : sink_(sink), channels_(std::move(channels)) {
  // Each channel is one bit of a 64-bit mask, which also bounds the indexes below.
  if (channels_.size() > 64) throw CaptureError(0, "more than 64 logic channels");
  for (size_t i = 0; i < channels_.size(); ++i) {
    const uint32_t bit = channels_[i].bit;
    if (bit >= 64) {
      throw CaptureError(0, "logic channel " + channels_[i].name + " has index " +
                                std::to_string(bit) + "; only indexes below 64 are read");
    }
    if ((mask_ >> bit) & 1) {
      throw CaptureError(0, "logic channels share index " + std::to_string(bit));
    }
    mask_ |= uint64_t{1} << bit;
    channel_of_bit_[bit] = static_cast<uint8_t>(i);
    if (bit > highest_bit_) highest_bit_ = bit;
  }
  batch_.reserve(kBatch);
}

void LogicUnpacker::Feed(const uint8_t* data, uint64_t samples, uint32_t unitsize) {
  if (samples == 0) return;
  if (!begun_) LeaveOutAbsent(unitsize);
  // The first packet has already had its missing channels left out, so this catches a later packet
  // that is narrower.
  if (mask_ != 0 && highest_bit_ >= uint64_t{unitsize} * 8) {
    throw CaptureError(0, "a logic packet of " + std::to_string(unitsize) +
                              "-byte samples cannot hold the channel with index " +
                              std::to_string(highest_bit_));
  }
  // The bytes that hold the channels read: a whole word where one fits in the sample.
  const uint32_t needed = highest_bit_ / 8 + 1;
  // Highest index 9 needs 2 bytes: samples of 2 bytes or more are then read as 2-byte words.
  if (needed <= 1) {
    Scan<1>(data, samples, unitsize);
  } else if (needed <= 2 && unitsize >= 2) {
    Scan<2>(data, samples, unitsize);
  } else if (needed <= 4 && unitsize >= 4) {
    Scan<4>(data, samples, unitsize);
  } else if (unitsize >= 8) {
    Scan<8>(data, samples, unitsize);
  } else {
    // 3, 5, 6 or 7 bytes: read byte by byte.
    for (uint64_t i = 0; i < samples; ++i) {
      uint64_t value = 0;
      std::memcpy(&value, data + i * unitsize, unitsize);
      // Each call reads one sample and moves length_ and previous_ on, so the result equals one
      // long scan.
      Scan<8>(reinterpret_cast<const uint8_t*>(&value), 1, 8);
    }
  }
  // The batch must go out first, because Publish() promises that every transition below the length
  // has been delivered.
  Flush();
  sink_.Publish(length_);
}

void LogicUnpacker::UseOnly(const std::vector<bool>& in_use) {
  // Channels past the end of in_use count as unused.
  used_ = 0;
  for (size_t i = 0; i < channels_.size() && i < in_use.size(); ++i) {
    if (in_use[i]) used_ |= uint64_t{1} << channels_[i].bit;
  }
}

// Reads kBytes of each sample, stepping by stride, so wider samples are scanned without touching
// their upper bytes.
template <uint32_t kBytes>
void LogicUnpacker::Scan(const uint8_t* data, uint64_t samples, uint32_t stride) {
  uint64_t i = 0;
  if (!begun_) {
    uint64_t first = 0;
    std::memcpy(&first, data, kBytes);
    // Sample 0 goes into the header as starting levels, not transitions, so the loop then begins
    // at sample 1.
    BeginCapture(first & mask_);
    previous_ = first & mask_;
    i = 1;
  }
  const uint64_t mask = mask_ & used_;
  // Dropping the unused bits on both sides keeps a channel that has just gone out of use from
  // looking like a change.
  uint64_t previous = previous_ & mask;
  const uint64_t base = length_;  // the sample number of data[0]
  for (; i < samples; ++i) {
    uint64_t value = 0;
    std::memcpy(&value, data + i * stride, kBytes);
    value &= mask;
    if (value == previous) continue;
    // Visits the set bits from the lowest up: 0110 after 0011 differs in 0101, giving transitions
    // for bits 0 and 2.
    for (uint64_t changed = value ^ previous; changed != 0; changed &= changed - 1) {
      batch_.push_back({channel_of_bit_[__builtin_ctzll(changed)], base + i});
    }
    previous = value;
    if (batch_.size() >= kBatch) Flush();
  }
  previous_ = previous;
  length_ = base + samples;
}

void LogicUnpacker::Finish() {
  if (finished_) return;
  // Input without samples still gets a header, with every channel low, so that Begin() comes
  // before End().
  if (!begun_) BeginCapture(0);
  Flush();
  finished_ = true;
  sink_.End(length_);
}

// The first packet's samples say which channels the capture holds: a session may declare more
// probes than its unit size has bits (16 probes in 1-byte samples), and its other channels are
// still read as they are.
void LogicUnpacker::LeaveOutAbsent(uint32_t unitsize) {
  const uint64_t bits = uint64_t{unitsize} * 8;
  // With 1-byte samples and 16 channels, bits is 8 and the highest index 15, so indexes 8 to 15
  // are marked absent and the mask is rebuilt from the rest.
  if (highest_bit_ < bits) return;
  const std::string held = std::to_string(unitsize) +
                           "-byte samples hold the channels with index 0 to " +
                           std::to_string(bits - 1) + " only";
  mask_ = 0;
  highest_bit_ = 0;
  absent_.assign(channels_.size(), std::string());
  for (size_t i = 0; i < channels_.size(); ++i) {
    const uint32_t bit = channels_[i].bit;
    if (bit < bits) {
      mask_ |= uint64_t{1} << bit;
      if (bit > highest_bit_) highest_bit_ = bit;
    } else {
      absent_[i] = held;
    }
  }
}

void LogicUnpacker::BeginCapture(uint64_t first) {
  CaptureSink::Header header;
  header.sample_rate_hz = sample_rate_hz_;
  for (size_t i = 0; i < channels_.size(); ++i) {
    // Absent channels are outside the mask, so their bit in first is 0 and they start low, keeping
    // their index.
    header.channels.push_back({channels_[i].name, ((first >> channels_[i].bit) & 1) != 0});
    if (!absent_.empty()) header.channels.back().absent = absent_[i];
  }
  begun_ = true;
  sink_.Begin(header);
}

void LogicUnpacker::Flush() {
  if (batch_.empty()) return;
  sink_.Transitions(batch_.data(), batch_.size());
  batch_.clear();
}
