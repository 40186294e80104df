/*
 * Holds a capture as one initial level and a rising list of transition samples per channel,
 * written by one source while other threads read. Channels are declared first; the first Publish
 * or Finish seals the list. Appended transitions stay invisible until Publish or Finish releases
 * the per-track counts, then the capture length, and wakes the waiting cursors. Readers acquire
 * those counts and derive levels from them.
 */
#include "host/CaptureData.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "CaptureImpl.h"

namespace host {

CaptureData::CaptureData() : impl_(std::make_unique<Impl>()) {}
CaptureData::~CaptureData() = default;

size_t CaptureData::AddChannel(const Channel& channel, BitState initial_level, std::string name) {
  if (impl_->sealed.load(std::memory_order_acquire))
    throw std::logic_error("channels must be declared before data is published or a run starts");
  // The index entry is the position the new track is about to take, so it is made before the
  // push_back. A duplicate fails here, before any track is added.
  if (!impl_->index.emplace(channel, impl_->tracks.size()).second)
    throw std::invalid_argument("channel declared twice: " + name);
  auto track = std::make_unique<host_detail::CaptureTrack>();
  track->channel = channel;
  track->initial_level = initial_level == kBitLow ? kBitLow : kBitHigh;
  track->name = std::move(name);
  impl_->tracks.push_back(std::move(track));
  return impl_->tracks.size() - 1;
}

void CaptureData::SetInitialLevel(size_t channel_index, BitState level) {
  if (channel_index >= impl_->tracks.size())
    throw std::invalid_argument("no channel with index " + std::to_string(channel_index));
  host_detail::CaptureTrack& track = *impl_->tracks[channel_index];
  // Sealing alone does not forbid this: a source may still set the level after a run has begun, as
  // long as no sample is published and the channel has no transition. Later levels are all derived
  // from this one, so changing it then would invert them.
  if (impl_->published_length.load(std::memory_order_relaxed) != 0 || track.transitions.size() != 0)
    throw std::logic_error("the level at sample 0 of channel " + track.name +
                           " is already known to readers");
  track.initial_level.store(level == kBitLow ? kBitLow : kBitHigh, std::memory_order_relaxed);
}

void CaptureData::AppendTransition(size_t channel_index, uint64_t sample) {
  AppendTransitions(channel_index, &sample, 1);
}

void CaptureData::AppendTransitions(size_t channel_index, const uint64_t* samples, size_t count) {
  if (count == 0) return;
  if (channel_index >= impl_->tracks.size())
    throw std::invalid_argument("no channel with index " + std::to_string(channel_index));
  host_detail::CaptureTrack& track = *impl_->tracks[channel_index];
  // Strictly increasing from the earliest allowed sample: one pass checks it all before anything
  // is stored, so a refused batch leaves the channel as it was.
  uint64_t next = track.next_allowed;
  // With next at 1 and samples 5, 9, 9, next becomes 6, then 10, and the second 9 throws with
  // nothing stored. A fresh track starts at 1 because sample 0 belongs to the initial level.
  // UINT64_MAX is refused because adding 1 to it would wrap to 0.
  for (size_t i = 0; i < count; ++i) {
    if (samples[i] < next || samples[i] == UINT64_MAX)
      throw std::invalid_argument("transition at sample " + std::to_string(samples[i]) +
                                  " of channel " + track.name + " is out of order");
    next = samples[i] + 1;
  }
  for (size_t i = 0; i < count; ++i)
    track.transitions.Append(samples[i]);
  track.last_transition = samples[count - 1];
  track.next_allowed = next;
}

void CaptureData::Publish(uint64_t length) {
  impl_->sealed.store(true, std::memory_order_release);
  // A length that does not grow publishes nothing, though the channel list is sealed by now.
  // Transitions appended meanwhile wait for the next longer Publish or for Finish.
  if (length <= impl_->published_length.load(std::memory_order_relaxed)) return;
  for (auto& track : impl_->tracks) {
    track->Publish();
    // Readers may now rely on the levels below length. After Publish(100), a track whose last
    // transition was at 40 moves from 41 to 100, so a late transition at 99 is refused.
    if (track->next_allowed < length) track->next_allowed = length;
  }
  // Stored after the tracks, so a reader that acquires this length also sees the transition counts
  // that go with it.
  impl_->published_length.store(length, std::memory_order_release);
  impl_->WakeAll();
}

void CaptureData::Finish(uint64_t length) {
  if (impl_->finished.load(std::memory_order_relaxed)) return;
  // The final length may not fall below what is published or cut off a transition: one at sample
  // 99 needs a length of at least 100. The check precedes every change, so a refused Finish can be
  // repeated with a larger length.
  uint64_t floor = impl_->published_length.load(std::memory_order_relaxed);
  for (auto& track : impl_->tracks)
    if (track->transitions.size() != 0) floor = std::max(floor, track->last_transition + 1);
  if (length < floor)
    throw std::invalid_argument("capture length " + std::to_string(length) +
                                " is shorter than its data (" + std::to_string(floor) +
                                " samples)");
  impl_->sealed.store(true, std::memory_order_release);
  for (auto& track : impl_->tracks) {
    track->Publish();
    track->next_allowed = UINT64_MAX;  // nothing more
  }
  impl_->published_length.store(length, std::memory_order_release);
  // Set after the length, so a reader that sees the capture finished also sees its final length.
  impl_->finished.store(true, std::memory_order_release);
  impl_->WakeAll();
}

size_t CaptureData::ChannelCount() const {
  return impl_->tracks.size();
}

const Channel& CaptureData::GetChannel(size_t channel_index) const {
  return impl_->tracks.at(channel_index)->channel;
}

const std::string& CaptureData::GetName(size_t channel_index) const {
  return impl_->tracks.at(channel_index)->name;
}

BitState CaptureData::GetInitialLevel(size_t channel_index) const {
  return impl_->tracks.at(channel_index)->initial_level.load(std::memory_order_relaxed);
}

std::ptrdiff_t CaptureData::FindChannel(const Channel& channel) const {
  const auto found = impl_->index.find(channel);
  return found == impl_->index.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

uint64_t CaptureData::PublishedLength() const {
  return impl_->published_length.load(std::memory_order_acquire);
}

bool CaptureData::IsFinished() const {
  return impl_->finished.load(std::memory_order_acquire);
}

uint64_t CaptureData::TransitionCount(size_t channel_index) const {
  return impl_->tracks.at(channel_index)->published_count.load(std::memory_order_acquire);
}

uint64_t CaptureData::TransitionAt(size_t channel_index, uint64_t i) const {
  const host_detail::CaptureTrack& track = *impl_->tracks.at(channel_index);
  // The acquire load pairs with the release in the track's Publish: an index below this count
  // refers to a transition that is completely written.
  if (i >= track.published_count.load(std::memory_order_acquire))
    throw std::out_of_range("transition index " + std::to_string(i) + " is not published");
  return track.transitions.At(i);
}

uint64_t CaptureData::TransitionsUpTo(size_t channel_index, uint64_t sample) const {
  const host_detail::CaptureTrack& track = *impl_->tracks.at(channel_index);
  return track.transitions.FirstPast(0, track.published_count.load(std::memory_order_acquire),
                                     sample);
}

// Each transition inverts the level, so only the parity of their number matters. Starting low with
// transitions at 5 and 9, sample 7 has one behind it and is high, while sample 12 has two and is
// low.
BitState CaptureData::LevelAt(size_t channel_index, uint64_t sample) const {
  const bool odd = (TransitionsUpTo(channel_index, sample) & 1) != 0;
  return (GetInitialLevel(channel_index) == kBitHigh) != odd ? kBitHigh : kBitLow;
}

uint64_t CaptureData::StoredBytes() const {
  uint64_t bytes = 0;
  for (const auto& track : impl_->tracks)
    bytes += track->published_bytes.load(std::memory_order_acquire);
  return bytes;
}

}  // namespace host
