#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AnalyzerResults.h"
#include "AnalyzerSettings.h"
#include "AnalyzerTypes.h"
#include "SvgWindow.h"
#include "SvgWriter.h"
#include "host/CaptureData.h"
#include "host/SettingsAccess.h"

// A run of an analyzer as the writers of its outputs see it: the picture, the measure, the
// export and the viewer's page are each handed one, rather than each taking the capture, the
// settings, the rate and the rest one by one. The settings and the results are borrowed from the
// analyzer, which outlives every writer; the settings are applied and no longer change.
struct FinishedRun {
  std::shared_ptr<const host::CaptureData> capture;
  // Null when the analyzer made none. The viewer, shown the run while it goes on, reads the
  // results from the run's driver instead.
  AnalyzerResults* results = nullptr;
  AnalyzerSettings* settings = nullptr;      // not const: --settings-out asks it for its string
  std::vector<host::ChannelEntry> channels;  // the analyzer's list; those in use are drawn
  std::string analyzer_name;
  std::string capture_name;  // as messages name it; "<stdin>" for a pipe
  uint32_t sample_rate_hz = 0;
  uint64_t trigger_sample = 0;
  DisplayBase radix = DisplayBase::Decimal;

  // The picture of `window` (within the capture) as SvgWriter draws it: the channels in use, the
  // bubbles of the results and the Title().
  SvgPicture Picture(SampleRange window) const;
  // The analyzer and its settings, as a picture's title line shows them (SvgTitle).
  std::string Title() const;
  // The capture's indexes of the channels in use, in the order of the analyzer's list: the lanes
  // of the picture and the viewer, the channels a measure counts.
  std::vector<size_t> UsedChannels() const;
};
