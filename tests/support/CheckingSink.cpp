/*
 * Checks each call of a reader against the state left by the calls before it, and folds what was
 * received into running digests. A broken rule is noted as text and the call still goes on, so one
 * run can show several breaches; nothing is thrown. Begin() sizes the per-channel vectors that the
 * later calls index, which is why those test the channel number first. Header, transitions,
 * reports and end share one digest in order of arrival, while late levels and warnings have their
 * own.
 */
#include "CheckingSink.h"

namespace edgetally_test {

// Takes in all eight bytes, lowest first, by shifting, so the result depends on the order of the
// values but not on the byte order of the machine.
void CheckingSink::Mix(uint64_t& digest, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    digest ^= (value >> (8 * i)) & 0xff;
    digest *= 0x100000001b3ull;
  }
}

void CheckingSink::MixText(uint64_t& digest, const std::string& text) {
  // The length goes in first, so that the names "ab", "c" and "a", "bc" give different digests.
  Mix(digest, text.size());
  for (unsigned char c : text) {
    digest ^= c;
    digest *= 0x100000001b3ull;
  }
}

void CheckingSink::Breach(const std::string& what) {
  // The first breaches are the ones kept, since later ones may only follow from them.
  if (breaches_.size() < kMaxBreaches) breaches_.push_back(what);
}

void CheckingSink::Begin(const Header& header) {
  if (begun_) Breach("Begin() twice");
  begun_ = true;
  sample_rate_hz_ = header.sample_rate_hz;
  last_sample_.assign(header.channels.size(), 0);
  reported_.assign(header.channels.size(), false);
  started_.assign(header.channels.size(), false);
  // Each kind of record starts with its own number (1 header, 2 transition, 3 end, 4 report), so
  // that equal values in different records do not look alike.
  Mix(digest_, 1);
  Mix(digest_, header.sample_rate_hz);
  Mix(digest_, header.channels.size());
  for (const Channel& channel : header.channels) {
    MixText(digest_, channel.name);
    Mix(digest_, channel.initial_level ? 1 : 0);
  }
}

void CheckingSink::Transitions(const Transition* transitions, size_t count) {
  if (!begun_ || ended_) Breach("Transitions() outside Begin() and End()");
  if (count == 0) Breach("an empty batch of transitions");
  for (size_t i = 0; i < count; ++i) {
    const Transition& t = transitions[i];
    // Before Begin() the vectors are empty, so every channel number ends here instead of indexing
    // past them.
    if (t.channel >= last_sample_.size()) {
      Breach("a transition of channel " + std::to_string(t.channel) + " of " +
             std::to_string(last_sample_.size()));
      continue;
    }
    if (t.sample < 1) Breach("a transition at sample 0");
    // The last sample starts at 0, so a first transition at 0 breaks this rule as well as the one
    // above.
    if (t.sample <= last_sample_[t.channel])
      Breach("channel " + std::to_string(t.channel) + ": transition at " +
             std::to_string(t.sample) + " after one at " + std::to_string(last_sample_[t.channel]));
    if (reported_[t.channel])
      Breach("channel " + std::to_string(t.channel) + ": transition at " +
             std::to_string(t.sample) + " after its Report()");
    // A published length of 100 covers samples 0 to 99, so a transition at 100 is still allowed.
    if (t.sample < published_)
      Breach("a transition at " + std::to_string(t.sample) + " below the published length " +
             std::to_string(published_));
    last_sample_[t.channel] = t.sample;
    ++transition_count_;
    // The batch size is not mixed in, so three transitions in one batch or in three give the same
    // digest.
    Mix(digest_, 2);
    Mix(digest_, t.channel);
    Mix(digest_, t.sample);
  }
}

void CheckingSink::StartLevel(uint32_t channel, bool level) {
  if (!begun_ || ended_) Breach("StartLevel() outside Begin() and End()");
  if (channel >= started_.size()) {
    Breach("a late level of channel " + std::to_string(channel) + " of " +
           std::to_string(started_.size()));
    return;
  }
  if (started_[channel]) Breach("channel " + std::to_string(channel) + ": StartLevel() twice");
  if (last_sample_[channel] != 0)
    Breach("channel " + std::to_string(channel) + ": StartLevel() after a transition");
  if (published_ != 0)
    Breach("channel " + std::to_string(channel) + ": StartLevel() after length " +
           std::to_string(published_) + " was published");
  started_[channel] = true;
  // Summed, since where late levels fall among batches of transitions is the reader's choice.
  uint64_t mixed = 0xcbf29ce484222325ull;
  // Each level is hashed from the same fresh start and then added, so the order in which channels
  // get their levels does not matter either.
  Mix(mixed, channel);
  Mix(mixed, level ? 1 : 0);
  start_digest_ += mixed;
}

void CheckingSink::Publish(uint64_t length) {
  if (!begun_ || ended_) Breach("Publish() outside Begin() and End()");
  // Publishing the same length again is allowed.
  if (length < published_)
    Breach("published length went back from " + std::to_string(published_) + " to " +
           std::to_string(length));
  published_ = length;
}

void CheckingSink::Report(uint32_t channel, const ChannelReport& report) {
  if (!begun_ || ended_) Breach("Report() outside Begin() and End()");
  if (channel >= reported_.size()) {
    Breach("a report of channel " + std::to_string(channel) + " of " +
           std::to_string(reported_.size()));
    return;
  }
  if (reported_[channel]) Breach("channel " + std::to_string(channel) + ": Report() twice");
  if (report.lost_changes == 0 && report.unknown_line == 0 && report.zero_width_pulses == 0)
    Breach("channel " + std::to_string(channel) + ": a Report() with nothing to report");
  reported_[channel] = true;
  Mix(digest_, 4);
  Mix(digest_, channel);
  Mix(digest_, report.lost_changes);
  Mix(digest_, report.zero_width_pulses);
  Mix(digest_, report.unknown_line);
  // The cast gives the same number whether or not char is signed.
  Mix(digest_, static_cast<unsigned char>(report.unknown_value));
}

void CheckingSink::End(uint64_t length) {
  if (!begun_) Breach("End() before Begin()");
  if (ended_) Breach("End() twice");
  ended_ = true;
  if (length < published_)
    Breach("end length " + std::to_string(length) + " below the published length " +
           std::to_string(published_));
  for (size_t channel = 0; channel < last_sample_.size(); ++channel) {
    // The length is one past the last sample: a transition at 99 needs a length of at least 100. A
    // last sample of 0 means the channel had no transition.
    if (last_sample_[channel] != 0 && last_sample_[channel] >= length)
      Breach("end length " + std::to_string(length) + " not past the transition at " +
             std::to_string(last_sample_[channel]));
  }
  length_ = length;
  Mix(digest_, 3);
  Mix(digest_, length);
}

void CheckingSink::Warning(uint64_t line, const std::string& message) {
  // Warnings before Begin() are accepted.
  if (ended_) Breach("Warning() after End()");
  warnings_.push_back(message);
  Mix(warning_digest_, line);
  MixText(warning_digest_, message);
}

}  // namespace edgetally_test
