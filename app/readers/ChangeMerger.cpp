#include "ChangeMerger.h"

void ChangeMerger::Resize(size_t count) {
  state_.resize(count);
  flip_time_.resize(count);
  changes_.resize(count);
  lost_.resize(count);
  zero_width_.resize(count);
  last_sample_.resize(count);
  touched_.reserve(count < 4096 ? count : 4096);
}

void ChangeMerger::SetQuiet(uint32_t line, bool quiet) {
  // Between samples a line's level is its committed one; a quiet line starts at no sample.
  uint8_t& state = state_[line];
  state = static_cast<uint8_t>((state & (kLevel | kCommitted)) | (quiet ? kQuiet : 0));
  last_sample_[line] = 0;
}

void ChangeMerger::Carry(uint32_t line, bool level, uint64_t lost, uint64_t zero_width) {
  uint8_t& state = state_[line];
  // A quiet line's committed level is not kept up: it is left as it is, as Set() leaves it.
  const uint8_t kept = (state & kQuiet) != 0 ? kLevel : kLevel | kCommitted;
  state = static_cast<uint8_t>((state & ~kept) | (level ? kept : 0));
  lost_[line] += lost;
  zero_width_[line] += zero_width;
}
