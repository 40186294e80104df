/*
 * Drives an analyzer's simulation and turns what its descriptors record into a growing capture.
 * Extend has the analyzer generate up to a target, declares the capture's channels the first time,
 * collects new transitions into a queue per channel and flushes those that are final. Finish
 * extends to the full length, flushes what remains below it and closes the capture. Samples below
 * the published count are settled, so a transition arriving there throws.
 */
#include "host/SimulationRecorder.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>

#include "HostAccess.h"
#include "SimulationImpl.h"

namespace host {

SimulationChannelState DescribeSimulationChannel(const SimulationChannelDescriptor& descriptor) {
  const SimulationChannelDescriptor::Impl& d = HostAccess::Of(descriptor);
  return {d.channel, d.sample_rate, d.initial_level, d.current_sample};
}

std::vector<uint64_t> TakeSimulationTransitions(SimulationChannelDescriptor& descriptor) {
  std::vector<uint64_t> taken;
  // The swap leaves the descriptor's list empty, so each transition is handed over once.
  taken.swap(HostAccess::Of(descriptor).transitions);
  return taken;
}

struct SimulationRecorder::Impl {
  Impl(Analyzer* simulated, uint32_t rate, uint64_t device, uint32_t channels)
      : analyzer(simulated),
        sample_rate(rate),
        device_id(device),
        channel_count(channels),
        pending(channels) {}

  // Borrowed: the analyzer must outlive the recorder's calls to Extend and Finish.
  Analyzer* analyzer;
  uint32_t sample_rate;
  uint64_t device_id;
  uint32_t channel_count;
  std::shared_ptr<CaptureData> capture = std::make_shared<CaptureData>();
  bool declared = false;
  uint64_t published = 0;
  // Transitions taken from the analyzer but not yet final: at or past what is published, a later
  // transition on the same sample may still cancel them.
  std::vector<std::deque<uint64_t>> pending;
  std::vector<std::string> warnings;

  void Warn(std::string text) {
    // Collect meets the same stray channel on each Extend, so a repeated text is kept once.
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end())
      warnings.push_back(std::move(text));
  }

  // The capture channel a simulated line lands on, or -1 when the device has none such.
  std::ptrdiff_t IndexOf(const Channel& channel) const {
    if (channel.device_id != device_id || channel.channel_index >= channel_count) return -1;
    return static_cast<std::ptrdiff_t>(channel.channel_index);
  }

  // Moves the analyzer's new transitions into `pending`; returns how far every simulated line
  // has been written.
  uint64_t Collect(SimulationChannelDescriptor* descriptors, uint32_t count, uint64_t target) {
    // Ends as the position of the line that lags most, capped at the target: with target 1000 and
    // lines at 1200 and 950 it is 950.
    uint64_t covered = target;
    for (uint32_t i = 0; i < count; ++i) {
      SimulationChannelDescriptor& descriptor = descriptors[i];
      const Channel channel = descriptor.GetChannel();
      const std::ptrdiff_t index = IndexOf(channel);
      std::vector<uint64_t> taken = TakeSimulationTransitions(descriptor);
      // The stray line's transitions have been taken and are dropped here, and its position does
      // not hold back `covered`.
      if (index < 0) {
        Warn("the analyzer simulates channel " + std::to_string(channel.device_id) + "." +
             std::to_string(channel.channel_index) + ", which the simulated device does not have");
        continue;
      }
      covered = std::min(covered, descriptor.GetCurrentSampleNumber());
      std::deque<uint64_t>& queue = pending[static_cast<size_t>(index)];
      for (uint64_t t : taken) {
        // The descriptor cancels a double change only within its own list. If 950 was taken in an
        // earlier round and 950 comes again, the pair has to cancel here.
        if (!queue.empty() && queue.back() == t) {
          queue.pop_back();
        } else if ((!queue.empty() && t < queue.back()) || t < published) {
          throw std::logic_error("the analyzer's simulation of D" + std::to_string(index) +
                                 " went backwards");
        } else {
          queue.push_back(t);
        }
      }
    }
    return covered;
  }

  void Declare(SimulationChannelDescriptor* descriptors, uint32_t count) {
    // Every channel of the device is added in index order, so a capture index equals the channel
    // index that `pending` uses. Channels the analyzer does not simulate stay low.
    std::vector<BitState> initial(channel_count, kBitLow);
    for (uint32_t i = 0; i < count; ++i) {
      const std::ptrdiff_t index = IndexOf(descriptors[i].GetChannel());
      if (index >= 0) initial[static_cast<size_t>(index)] = descriptors[i].GetInitialBitState();
    }
    for (uint32_t i = 0; i < channel_count; ++i)
      capture->AddChannel(Channel(device_id, i, kDigitalChannel), initial[i],
                          "D" + std::to_string(i));
    declared = true;
  }

  // Appends the pending transitions below `until` and publishes up to it.
  void Flush(uint64_t until) {
    for (size_t i = 0; i < pending.size(); ++i) {
      std::deque<uint64_t>& queue = pending[i];
      // Strictly below: with `until` at 950 a transition on 950 stays queued. Appending comes
      // before Publish, so the published range already has its transitions.
      while (!queue.empty() && queue.front() < until) {
        capture->AppendTransition(i, queue.front());
        queue.pop_front();
      }
    }
    if (until > published) {
      capture->Publish(until);
      published = until;
    }
  }
};

SimulationRecorder::SimulationRecorder(Analyzer& analyzer, uint32_t sample_rate_hz,
                                       uint64_t device_id, uint32_t channel_count)
    : impl_(std::make_unique<Impl>(&analyzer, sample_rate_hz, device_id, channel_count)) {}

SimulationRecorder::~SimulationRecorder() = default;

std::shared_ptr<CaptureData> SimulationRecorder::GetCapture() const {
  return impl_->capture;
}

void SimulationRecorder::Extend(uint64_t target) {
  // The `declared` test lets a first call with target 0 through, which is how an empty capture
  // gets its channels.
  if (target <= impl_->published && impl_->declared) return;
  SimulationChannelDescriptor* descriptors = nullptr;
  const uint32_t count =
      impl_->analyzer->GenerateSimulationData(target, impl_->sample_rate, &descriptors);
  if (descriptors == nullptr && count != 0)
    throw std::logic_error("the analyzer named simulated channels but gave none");
  // Must follow the generation, which supplies the descriptors and may still flip a starting level
  // at sample 0, and precede Flush, which appends to the declared channels.
  if (!impl_->declared) impl_->Declare(descriptors, count);
  const uint64_t covered = impl_->Collect(descriptors, count, target);
  impl_->Flush(covered);
}

void SimulationRecorder::Finish(uint64_t length) {
  if (length > impl_->published) Extend(length);
  if (!impl_->declared) Extend(0);
  // Publishes up to `length` even if a line stopped short of it; transitions at or past `length`
  // stay queued and do not reach the capture.
  impl_->Flush(length);
  // An earlier Extend may have published beyond `length`, so the end is never set below that.
  impl_->capture->Finish(std::max(length, impl_->published));
}

const std::vector<std::string>& SimulationRecorder::Warnings() const {
  return impl_->warnings;
}

}  // namespace host
