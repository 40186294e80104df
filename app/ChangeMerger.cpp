/*
 * Sizes the lines; touched_ reserves at most 4096 entries and grows beyond.
 */
#include "ChangeMerger.h"

void ChangeMerger::Resize(size_t count) {
  lines_.resize(count);
  touched_.reserve(count < 4096 ? count : 4096);
}
