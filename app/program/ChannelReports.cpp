#include "ChannelReports.h"

#include "ShownText.h"

namespace {

// Names listed in the warning of lost changes on unused channels; a dump may have thousands.
constexpr size_t kNamesShown = 5;

}  // namespace

ChannelReports::Verdict ChannelReports::Judge(
    const CaptureSink::Header& header, const std::vector<CaptureSink::ChannelReport>& reports,
    const std::vector<uint32_t>& used, bool rate_given) {
  Verdict verdict;
  const std::string rate = std::to_string(header.sample_rate_hz) + " Hz";
  std::vector<bool> in_use(reports.size(), false);
  std::string lost;
  for (const uint32_t channel : used) {
    if (channel >= reports.size() || in_use[channel]) continue;
    in_use[channel] = true;
    const CaptureSink::ChannelReport& report = reports[channel];
    const std::string& name = header.channels[channel].name;
    if (report.unknown_value != 0) {
      verdict.warnings.push_back({report.unknown_line, name + " is '" +
                                                           std::string(1, report.unknown_value) +
                                                           "'; unknown and high-impedance values "
                                                           "read as low"});
    }
    if (report.lost_changes != 0) {
      if (!lost.empty()) lost += " and ";
      lost += name + " lost " + std::to_string(report.lost_changes);
    }
  }
  if (!lost.empty()) {
    verdict.failure = lost + " changes at " + rate +
                      " (two or more changes of one channel on one sample), so the counts would "
                      "be wrong and nothing is exported" +
                      (rate_given ? "; a finer --sample-rate keeps them apart"
                                  : "; --time-unit reads the dump's times as longer steps");
  }

  std::string others;
  size_t count = 0;
  for (size_t channel = 0; channel < reports.size(); ++channel) {
    if (in_use[channel] || reports[channel].lost_changes == 0) continue;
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
