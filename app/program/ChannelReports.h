#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CaptureSink.h"

// What a run tells of its capture's channel reports once the capture is read. For the channels
// the analyzer uses: an unknown value (x, z) is a warning, and lost changes end the run, since
// the counts would be wrong. Lost changes of the other channels make one warning for them all,
// and their unknown values are of no concern. Pulses of no width in the input itself, which no
// rate could show, make one warning for all channels, and so do channels the input declares
// without holding their data (which the analyzer cannot be using).
class ChannelReports {
 public:
  struct Line {
    uint64_t line;  // in the capture; 0 for none
    std::string message;
  };
  struct Verdict {
    std::vector<Line> warnings;
    std::string failure;  // empty when the run may go on
  };

  // `used` are the indices of the channels the analyzer uses; `rate_given` says whether the user
  // chose the rate (a finer one then keeps changes apart).
  static Verdict Judge(const CaptureSink::Header& header,
                       const std::vector<CaptureSink::ChannelReport>& reports,
                       const std::vector<uint32_t>& used, bool rate_given);

  // For a listing of every channel, where no analysis runs: unknown values and lost changes of
  // all channels, as warnings, a line for each kind, however many channels have them.
  static std::vector<Line> Survey(const CaptureSink::Header& header,
                                  const std::vector<CaptureSink::ChannelReport>& reports,
                                  bool rate_given);

 private:
  // The one warning of pulses of no width: each channel in use by name, and of the others the
  // first `others_named`, the rest summed.
  static std::optional<Line> ZeroWidth(const CaptureSink::Header& header,
                                       const std::vector<CaptureSink::ChannelReport>& reports,
                                       const std::vector<bool>& in_use, size_t others_named);
};
