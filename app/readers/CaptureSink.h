#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where a capture reader delivers what it reads. Readers call it on their own thread, in this
// order: Begin() once, then Transitions(), StartLevel() and Publish() any number of times, then
// Report() for the channels that have something to report, then End() once; Warning() at any
// time.
class CaptureSink {
 public:
  struct Channel {
    Channel() = default;
    Channel(std::string channel_name, bool level, std::string scope_path = "")
        : name(std::move(channel_name)), initial_level(level), path(std::move(scope_path)) {}

    std::string name;            // unique among the capture's channels
    bool initial_level = false;  // the level at sample 0; true is high
    // The dotted scope path, "top.u_div.clk", when it says more than the name; else empty.
    std::string path;
    // Channels of one source (-1: none other) carry the same levels: variables of one signal
    // declared in several scopes.
    int64_t source = -1;
    // Why the capture holds no data of a channel its input declares (a session whose samples
    // are narrower than its channel count), in words that fit all such channels of a capture;
    // empty when it holds the channel's data. Such a channel stays low, keeps its index, and may
    // not be used.
    std::string absent;
  };

  struct Header {
    uint32_t sample_rate_hz = 0;
    std::vector<Channel> channels;  // in declaration order
    std::string rate_note;          // why the reader chose this rate; empty when the input gave it
  };

  // What the capture cannot show of one channel as the input had it.
  struct ChannelReport {
    uint64_t lost_changes = 0;  // changes that landed on one sample with another of the channel
    // Pulses of no width in the input itself (changes of the channel at one time of it), read as
    // the level each ended with: nothing a capture at any rate could show, and nothing lost.
    uint64_t zero_width_pulses = 0;
    uint64_t unknown_line = 0;  // where an unknown value (x, z) first came, read as low; 0: none
    char unknown_value = 0;     // that value as the input wrote it
  };

  struct Transition {
    uint32_t channel;  // index into Header::channels
    uint64_t sample;   // the first sample at the new level
  };

  virtual ~CaptureSink();

  // The capture's rate and channels with their levels at sample 0; before any transition.
  virtual void Begin(const Header& header) = 0;
  // A batch of transitions. Per channel the samples are strictly increasing across all batches,
  // at least 1, and at least the length last published.
  virtual void Transitions(const Transition* transitions, size_t count) = 0;
  // A channel whose first value came after Begin() takes it as its level at sample 0: at most
  // once per channel, before its first transition and before any Publish() of a length above 0.
  virtual void StartLevel(uint32_t channel, bool level);
  // Every transition below `length` has been delivered. Lengths never decrease.
  virtual void Publish(uint64_t length) = 0;
  // The capture is complete with `length` samples, past every transition.
  virtual void End(uint64_t length) = 0;
  // Once per channel that lost changes or had unknown values, after its last transition.
  virtual void Report(uint32_t channel, const ChannelReport& report);
  // Something the reader skipped or read in a way the user should know about. line is 0 when
  // the format has no lines.
  virtual void Warning(uint64_t line, const std::string& message) = 0;
};
