/*
 * Turns the per-channel counters gathered while a capture was read into message lines; it prints
 * nothing and leaves it to the caller to act on them. Judge first marks the channels in use, and
 * that marking then decides whether lost changes fail the run or only warn, and how ZeroWidth
 * names a channel. Survey has no such distinction, so it treats every channel alike and yields
 * warnings only. Long lists are cut to a few names while the totals still count every affected
 * channel.
 */
#include "ChannelReports.h"

#include "ShownText.h"

namespace {

// Names listed in the warning of lost changes on unused channels; a dump may have thousands.
constexpr size_t kNamesShown = 5;

std::string UnknownValue(const std::string& name, char value) {
  return name + " is '" + std::string(1, value) +
         "'; unknown and high-impedance values read as low";
}

// The advice depends on who set the rate: a user who chose it can choose a finer one, otherwise
// the dump's time unit is what is left to change.
std::string LostHint(bool rate_given) {
  return rate_given ? "; a finer --sample-rate keeps them apart"
                    : "; --time-unit reads the dump's times as longer steps";
}

}  // namespace

// Names are looked up by report index, so the header must hold at least as many channels as there
// are reports. Warnings are collected even when a failure is set, so the caller gets both.
ChannelReports::Verdict ChannelReports::Judge(
    const CaptureSink::Header& header, const std::vector<CaptureSink::ChannelReport>& reports,
    const std::vector<uint32_t>& used, bool rate_given) {
  Verdict verdict;
  const std::string rate = std::to_string(header.sample_rate_hz) + " Hz";
  std::vector<bool> in_use(reports.size(), false);
  std::string lost;
  for (const uint32_t channel : used) {
    // An index without a report is skipped, and so is a repeat: with {3, 3} channel 3 is reported
    // once, not twice.
    if (channel >= reports.size() || in_use[channel]) continue;
    in_use[channel] = true;
    const CaptureSink::ChannelReport& report = reports[channel];
    const std::string& name = header.channels[channel].name;
    if (report.unknown_value != 0) {
      verdict.warnings.push_back({report.unknown_line, UnknownValue(name, report.unknown_value)});
    }
    if (report.lost_changes != 0) {
      // The sentence is finished after the loop: clk with 3 and rst with 1 give "clk lost 3 and
      // rst lost 1", followed by " changes at ...".
      if (!lost.empty()) lost += " and ";
      lost += name + " lost " + std::to_string(report.lost_changes);
    }
  }
  if (!lost.empty()) {
    verdict.failure = lost + " changes at " + rate +
                      " (two or more changes of one channel on one sample), so the counts would "
                      "be wrong and nothing is exported" +
                      LostHint(rate_given);
  }

  std::string others;
  size_t count = 0;
  for (size_t channel = 0; channel < reports.size(); ++channel) {
    // Relies on the loop above having marked every used channel; otherwise a loss that fails the
    // run would be listed here again as harmless.
    if (in_use[channel] || reports[channel].lost_changes == 0) continue;
    // The count goes on after the names stop, so 7 lossy channels give five names and " and 2
    // more".
    if (++count <= kNamesShown) {
      others += (count == 1 ? "" : ", ") + header.channels[channel].name + " (" +
                std::to_string(reports[channel].lost_changes) + ")";
    }
  }
  if (count > kNamesShown) others += " and " + std::to_string(count - kNamesShown) + " more";
  if (count != 0) {
    verdict.warnings.push_back(
        {0, "changes lost at " + rate + " on " + std::to_string(count) +
                (count == 1 ? " channel" : " channels") +
                " the analyzer does not use, two or more on one sample: " + others});
  }
  // Pulses of no width in the dump itself: read as their net level, which is what every viewer of
  // the dump shows; said once for all, the channels in use by name.
  if (std::optional<Line> pulses = ZeroWidth(header, reports, in_use, 0))
    verdict.warnings.push_back(*pulses);

  std::vector<std::string> absent;
  std::string why;  // the same for all of them
  for (const CaptureSink::Channel& channel : header.channels) {
    if (channel.absent.empty()) continue;
    absent.push_back(channel.name);
    why = channel.absent;
  }
  if (!absent.empty()) {
    verdict.warnings.push_back({0, why + ": " + ShownText::List(absent, 16) +
                                       (absent.size() == 1 ? " is" : " are") +
                                       " not in the capture"});
  }
  return verdict;
}

std::vector<ChannelReports::Line> ChannelReports::Survey(
    const CaptureSink::Header& header, const std::vector<CaptureSink::ChannelReport>& reports,
    bool rate_given) {
  std::vector<Line> lines;
  size_t unknown = 0;
  size_t first_unknown = 0;
  std::string unknown_names;
  size_t lossy = 0;
  std::string lost;
  for (size_t channel = 0; channel < reports.size() && channel < header.channels.size();
       ++channel) {
    const CaptureSink::ChannelReport& report = reports[channel];
    const std::string name = ShownText::Plain(header.channels[channel].name);
    if (report.unknown_value != 0) {
      // Kept so that a lone unknown channel can be reported with its own line and value.
      if (unknown == 0) first_unknown = channel;
      if (++unknown <= kNamesShown) unknown_names += (unknown == 1 ? "" : ", ") + name;
    }
    // The increment sits behind the zero test, so only lossy channels are counted, including those
    // past the last name shown.
    if (report.lost_changes != 0 && ++lossy <= kNamesShown) {
      lost += (lossy == 1 ? "" : ", ") + name + " (" + std::to_string(report.lost_changes) + ")";
    }
  }
  if (unknown == 1) {
    const CaptureSink::ChannelReport& report = reports[first_unknown];
    lines.push_back(
        {report.unknown_line, UnknownValue(ShownText::Plain(header.channels[first_unknown].name),
                                           report.unknown_value)});
  } else if (unknown > 1) {
    if (unknown > kNamesShown)
      unknown_names += " and " + std::to_string(unknown - kNamesShown) + " more";
    // Several channels have no single line in common, so the line is 0.
    lines.push_back({0, std::to_string(unknown) +
                            " channels have unknown or high-impedance values, which read as low: " +
                            unknown_names});
  }
  if (lossy != 0) {
    if (lossy > kNamesShown) lost += " and " + std::to_string(lossy - kNamesShown) + " more";
    lines.push_back({0, "changes lost at " + std::to_string(header.sample_rate_hz) + " Hz on " +
                            std::to_string(lossy) + (lossy == 1 ? " channel" : " channels") +
                            ", two or more on one sample, so the transitions counted are fewer "
                            "than the dump's changes: " +
                            lost + LostHint(rate_given)});
  }
  // With no channel marked as in use, all compete for the first kNamesShown names.
  if (std::optional<Line> pulses =
          ZeroWidth(header, reports, std::vector<bool>(reports.size(), false), kNamesShown))
    lines.push_back(*pulses);
  return lines;
}

// `in_use` is indexed by report, so it needs an entry for each one.
std::optional<ChannelReports::Line> ChannelReports::ZeroWidth(
    const CaptureSink::Header& header, const std::vector<CaptureSink::ChannelReport>& reports,
    const std::vector<bool>& in_use, size_t others_named) {
  std::string pulses;
  uint64_t other_pulses = 0;
  size_t other_channels = 0;
  size_t named = 0;
  for (size_t channel = 0; channel < reports.size() && channel < header.channels.size();
       ++channel) {
    const uint64_t zero_width = reports[channel].zero_width_pulses;
    if (zero_width == 0) continue;
    if (in_use[channel] || named < others_named) {
      // Only channels not in use consume the `others_named` allowance; those in use are named
      // however many there are.
      if (!in_use[channel]) ++named;
      pulses += (pulses.empty() ? "" : ", ") + ShownText::Plain(header.channels[channel].name) +
                " " + std::to_string(zero_width);
    } else {
      other_pulses += zero_width;
      ++other_channels;
    }
  }
  // Judge passes 0: clk in use with 4 pulses and two unused channels with 3 and 2 give "clk 4, and
  // 5 on 2 channels the analyzer does not use". Survey passes 5: seven channels with one pulse
  // each give five names, then ", and 2 on 2 more channels".
  if (other_pulses != 0) {
    const char* const channels = other_channels == 1 ? " channel" : " channels";
    pulses += (pulses.empty() ? "" : ", and ") + std::to_string(other_pulses) + " on " +
              std::to_string(other_channels) + (others_named != 0 ? " more" : "") + channels +
              (others_named != 0 ? "" : " the analyzer does not use");
  }
  if (pulses.empty()) return std::nullopt;
  return Line{0,
              "zero-width pulses (changes of one channel at one time of the dump) read as the "
              "level each ends with: " +
                  pulses};
}
