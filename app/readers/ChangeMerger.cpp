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
