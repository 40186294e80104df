/*
 * Passes each sink call on to a CheckingSink first and then keeps what is needed to write the
 * capture as text. Calls that break the contract are still recorded where they can be, so a test
 * sees both the breach and the capture. The length and whether the capture ended are not stored
 * here but read back from the checker.
 */
#include "RecordingSink.h"

#include <algorithm>

#include "CaptureError.h"

void RecordingSink::Begin(const Header& header) {
  contract_.Begin(header);
  header_ = header;
}

void RecordingSink::Transitions(const Transition* transitions, size_t count) {
  contract_.Transitions(transitions, count);
  for (size_t i = 0; i < count; ++i) {
    // Dropping unknown channels here lets Text() index the header's channels without a check; the
    // breach is already noted.
    if (transitions[i].channel < header_.channels.size()) transitions_.push_back(transitions[i]);
  }
}

void RecordingSink::StartLevel(uint32_t channel, bool level) {
  contract_.StartLevel(channel, level);
  // Overwrites the level given in Begin(), so Text() shows the latest start level.
  if (channel < header_.channels.size()) header_.channels[channel].initial_level = level;
}

void RecordingSink::Publish(uint64_t length) {
  contract_.Publish(length);
  ++publishes_;
}

void RecordingSink::Report(uint32_t channel, const ChannelReport& report) {
  contract_.Report(channel, report);
  if (channel >= header_.channels.size()) return;
  std::string text = header_.channels[channel].name + ":";
  if (report.lost_changes != 0) text += " " + std::to_string(report.lost_changes) + " lost";
  if (report.zero_width_pulses != 0)
    text += " " + std::to_string(report.zero_width_pulses) + " zero-width";
  if (report.unknown_value != 0)
    text += std::string(" '") + report.unknown_value + "' on line " +
            std::to_string(report.unknown_line);
  warnings_.push_back(text);
}

void RecordingSink::End(uint64_t length) {
  contract_.End(length);
}

void RecordingSink::Warning(uint64_t line, const std::string& message) {
  contract_.Warning(line, message);
  warnings_.push_back(std::to_string(line) + ": " + message);
}

// Can be called before End(); the text then closes with "(not ended)".
std::string RecordingSink::Text() const {
  std::string text = std::to_string(header_.sample_rate_hz) + " Hz;";
  for (const Channel& c : header_.channels) {
    text += " " + c.name + "=" + (c.initial_level ? "1" : "0");
    if (!c.absent.empty()) text += " (absent: " + c.absent + ")";
  }
  text += ";";
  // Within one sample the order of channels is the reader's choice.
  std::vector<Transition> sorted = transitions_;
  // Sorting a copy by sample, then channel, makes captures compare equal however a reader orders
  // changes within a sample.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Transition& a, const Transition& b) {
    return a.sample != b.sample ? a.sample < b.sample : a.channel < b.channel;
  });
  if (sorted.empty()) text += " none";
  for (const Transition& t : sorted) {
    text += " " + header_.channels[t.channel].name + "@" + std::to_string(t.sample);
  }
  text += "; length " + std::to_string(contract_.Length());
  if (!contract_.Ended()) text += " (not ended)";
  return text;
}

// `sink` must be the one `reader` writes to. On an error its partial capture is left out of the
// result, but its breaches can still be asked for.
std::string ReadInChunks(CaptureReader& reader, const RecordingSink& sink, const std::string& input,
                         size_t chunk_size) {
  try {
    // One more than the input, so a single Feed() takes it all. An empty input gets no Feed(),
    // only Finish().
    if (chunk_size == 0) chunk_size = input.size() + 1;
    for (size_t at = 0; at < input.size(); at += chunk_size) {
      reader.Feed(input.data() + at, std::min(chunk_size, input.size() - at));
    }
    // Inside the try, as some errors show only at the end, such as input that stops within a
    // sample.
    reader.Finish();
  } catch (const CaptureError& e) {
    return "error " + std::to_string(e.line()) + ": " + e.what();
  }
  return sink.Text();
}
