#pragma once

#include <atomic>
#include <cstdint>

#include "AnalyzerChannelData.h"
#include "CaptureImpl.h"

struct AnalyzerChannelData::Impl {
  const host::CaptureData::Impl* capture;
  const host_detail::CaptureTrack* track;
  const std::atomic<int>* halt;

  uint64_t sample = 0;
  BitState level = kBitLow;
  uint64_t next = 0;   // index of the first transition after `sample`
  uint64_t known = 0;  // published transitions seen so far

  // The segment of transitions that holds index `next`, cached for sequential walks.
  const uint64_t* segment = nullptr;
  uint64_t segment_begin = 0;
  uint64_t segment_end = 0;
};
