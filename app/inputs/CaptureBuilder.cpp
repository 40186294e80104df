/*
 * Forwards a reader's events to the shared capture and keeps a header, reports and counts of its
 * own for the getters. Begin has to come first: it sizes the per-channel vectors, and until then
 * counts, reports and start levels find no channel in range and are dropped. End finishes the
 * capture before it marks the builder as ended.
 */
#include "CaptureBuilder.h"

#include <utility>

CaptureBuilder::CaptureBuilder(std::shared_ptr<host::CaptureData> capture, uint64_t device_id,
                               WarningHandler on_warning, Keep keep)
    : capture_(std::move(capture)),
      device_id_(device_id),
      on_warning_(std::move(on_warning)),
      keep_(keep) {}

void CaptureBuilder::Begin(const Header& header) {
  header_ = header;
  for (size_t i = 0; i < header.channels.size(); ++i) {
    capture_->AddChannel(::Channel(device_id_, static_cast<uint32_t>(i)),
                         header.channels[i].initial_level ? kBitHigh : kBitLow,
                         header.channels[i].name);
  }
  reports_.assign(header.channels.size(), ChannelReport{});
  counts_.assign(header.channels.size(), 0);
  begun_ = true;
}

void CaptureBuilder::Transitions(const Transition* transitions, size_t count) {
  // The capture still has its channels in this mode, but no transition reaches it.
  if (keep_ == Keep::kCounts) {
    for (size_t i = 0; i < count; ++i) {
      if (transitions[i].channel < counts_.size()) ++counts_[transitions[i].channel];
    }
    return;
  }
  // Runs of one channel go to the capture together.
  for (size_t i = 0; i < count;) {
    // Only neighbours are grouped, so channels 0, 0, 1, 0 make three appends, of two, one and one
    // samples.
    const uint32_t channel = transitions[i].channel;
    samples_.clear();
    for (; i < count && transitions[i].channel == channel; ++i)
      samples_.push_back(transitions[i].sample);
    capture_->AppendTransitions(channel, samples_.data(), samples_.size());
    if (channel < counts_.size()) counts_[channel] += samples_.size();
  }
}

void CaptureBuilder::StartLevel(uint32_t channel, bool level) {
  if (channel >= header_.channels.size()) return;
  // The header copy changes too, so that GetHeader() agrees with the capture.
  header_.channels[channel].initial_level = level;
  capture_->SetInitialLevel(channel, level ? kBitHigh : kBitLow);
}

void CaptureBuilder::Report(uint32_t channel, const ChannelReport& report) {
  if (channel < reports_.size()) reports_[channel] = report;
}

void CaptureBuilder::Publish(uint64_t length) {
  capture_->Publish(length);
}

void CaptureBuilder::End(uint64_t length) {
  capture_->Finish(length);
  length_ = length;
  ended_ = true;
}

void CaptureBuilder::Warning(uint64_t line, const std::string& message) {
  if (on_warning_) on_warning_(line, message);
}
