/*
 * Adds each batch's size and sample positions to running totals, while Begin, Publish and End
 * overwrite their fields, so the latest reported length stands.
 */
#include "CountingSink.h"

void CountingSink::Begin(const Header& header) {
  channels_ = header.channels.size();
}

void CountingSink::Transitions(const Transition* transitions, size_t count) {
  for (size_t i = 0; i < count; ++i)
    sample_sum_ += transitions[i].sample;
  transitions_ += count;
}

void CountingSink::Publish(uint64_t length) {
  length_ = length;
}

void CountingSink::End(uint64_t length) {
  length_ = length;
}

void CountingSink::Warning(uint64_t /*line*/, const std::string& /*message*/) {
  ++warnings_;
}
