#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "AnalyzerExport.h"
#include "AnalyzerTypes.h"
#include "Channel.h"

class HostAccess;

namespace host {

// The captured lines that analyzers read through their cursors.
//
// A capture has a length of L samples (0 to L-1) and, for each channel, a level at sample 0 and a
// strictly increasing list of transition samples between 1 and L-1; a transition at t means the
// level at t differs from the level at t-1. Transitions are stored as the gaps between them in
// codes of one to nine bytes (a clock that toggles every few dozen samples: about a byte each; at
// worst about 8), in blocks that are never moved, so cursors read them while the capture grows.
//
// One writer thread builds it: AddChannel() for every channel first, then AppendTransition() in
// any channel order and Publish() now and then to make samples below a length final for all
// channels (cursors waiting for data wake up), and Finish() once the source has nothing more.
// Any number of threads read it meanwhile.
class ANALYZER_EXPORT CaptureData {
 public:
  struct Impl;  // the host library's own state, opaque to analyzers

  CaptureData();
  ~CaptureData();

  // Declares a channel; returns its index, in declaration order. Only before the first Publish().
  size_t AddChannel(const Channel& channel, BitState initial_level, std::string name);

  // Writer only. Throws std::invalid_argument unless sample is after the channel's previous
  // transition, at least 1 and at least the published length.
  void AppendTransition(size_t channel_index, uint64_t sample);
  // Writer only. The same for `count` samples of one channel, in order, checked once per call.
  void AppendTransitions(size_t channel_index, const uint64_t* samples, size_t count);
  // Writer only. A channel's level at sample 0, for a source that learns it late: only before its
  // first transition and while no length above 0 is published. A cursor takes the level when it
  // is made, so a host that has such a source starts its run once the first sample is published.
  // Throws std::logic_error otherwise.
  void SetInitialLevel(size_t channel_index, BitState level);
  // Writer only. Samples below length are final: every transition below it has been appended.
  // A length at or below the published one changes nothing.
  void Publish(uint64_t length);
  // Writer only. The capture is complete with `length` samples (at least the published length and
  // past every transition). Throws std::invalid_argument otherwise. Idempotent.
  void Finish(uint64_t length);

  size_t ChannelCount() const;
  // channel_index must be below ChannelCount().
  const Channel& GetChannel(size_t channel_index) const;
  const std::string& GetName(size_t channel_index) const;
  BitState GetInitialLevel(size_t channel_index) const;
  // The index of `channel`, or -1 if the capture does not hold it.
  std::ptrdiff_t FindChannel(const Channel& channel) const;

  // Published state; any thread.
  uint64_t PublishedLength() const;
  bool IsFinished() const;
  // Published transitions of one channel, and the i-th of them (i below the count): decoded from
  // the start of its block of 128.
  uint64_t TransitionCount(size_t channel_index) const;
  uint64_t TransitionAt(size_t channel_index, uint64_t i) const;
  // How many published transitions of the channel lie at or before sample (a binary search of the
  // blocks, then a walk through one).
  uint64_t TransitionsUpTo(size_t channel_index, uint64_t sample) const;
  // The level at sample, from the published transitions.
  BitState LevelAt(size_t channel_index, uint64_t sample) const;
  // The memory the published transitions of all channels take (their codes, the blocks' headers
  // and the unused ends of storage chunks): what a capture that grows costs. Linear in the number
  // of channels.
  uint64_t StoredBytes() const;

  CaptureData(const CaptureData&) = delete;
  CaptureData& operator=(const CaptureData&) = delete;

 private:
  friend class ::HostAccess;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
