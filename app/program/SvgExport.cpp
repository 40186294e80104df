#include "SvgExport.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "AppError.h"
#include "Measurement.h"
#include "OutputFile.h"
#include "SvgTitle.h"
#include "SvgWindow.h"
#include "SvgWriter.h"
#include "host/ResultsAccess.h"
#include "host/SettingsAccess.h"

namespace {

// SvgWindow's messages begin "window \"TEXT\": ", which becomes the option's name.
std::string OptionMessage(const char* option, const std::invalid_argument& error) {
  const std::string message = error.what();
  const std::string word = "window";
  return std::string(option) + (message.compare(0, word.size(), word) == 0
                                    ? message.substr(word.size())
                                    : ": " + message);
}

}  // namespace

void SvgExport::CheckWindow(const std::string& window, const char* option) {
  try {
    SvgWindow::Parse(window);
  } catch (const std::invalid_argument& error) {
    throw AppError::Usage(OptionMessage(option, error));
  }
}

void SvgExport::CheckWindowFits(const std::string& window, uint32_t sample_rate_hz,
                                uint64_t trigger_sample, const char* option) {
  try {
    SvgWindow::Parse(window).Resolve(sample_rate_hz, trigger_sample, UINT64_MAX);
  } catch (const std::invalid_argument& error) {
    // With the capture's length not known yet, "no sample lies in it" means it ends before 0.
    const std::string message = error.what();
    if (message.find("no sample of the capture") != std::string::npos) {
      throw AppError::Usage(std::string(option) + " \"" + window +
                            "\": it ends before the capture's first sample");
    }
    throw AppError::Usage(OptionMessage(option, error));
  }
}

void SvgExport::Write(OutputFile& out, const std::string& window, const host::CaptureData& capture,
                      AnalyzerResults* results, const AnalyzerSettings& settings,
                      const std::string& analyzer_name, DisplayBase radix, uint32_t sample_rate_hz,
                      uint64_t trigger_sample) {
  SvgPicture picture;
  picture.capture = &capture;
  picture.results = results;
  if (results != nullptr) picture.bubble_channels = host::GetBubbleChannels(*results);
  picture.channels = host::GetChannels(settings);
  picture.radix = radix;
  picture.sample_rate_hz = sample_rate_hz;
  picture.trigger_sample = trigger_sample;
  picture.title = SvgTitle::Make(analyzer_name, settings, capture);

  const uint64_t length = capture.PublishedLength();
  try {
    if (!window.empty()) {
      picture.window = SvgWindow::Parse(window).Resolve(sample_rate_hz, trigger_sample, length);
    } else if (results != nullptr) {
      picture.window = SvgWriter::DefaultWindow(*results, length);
    } else {
      picture.window = {0, length};
    }
  } catch (const std::invalid_argument& error) {
    throw AppError::Usage(std::string("--") + error.what());
  }
  if (picture.window.start >= picture.window.end) {
    throw AppError::Failure(out.Name() + ": the capture holds no samples to draw");
  }

  std::ostringstream svg;
  SvgWriter::Write(svg, picture);
  const std::string text = svg.str();

  out.Write(text);
}

std::string SvgExport::Measure(const std::string& window, const host::CaptureData& capture,
                               const AnalyzerResults* results, const AnalyzerSettings& settings,
                               uint32_t sample_rate_hz, uint64_t trigger_sample) {
  SampleRange range;
  try {
    range =
        SvgWindow::Parse(window).Resolve(sample_rate_hz, trigger_sample, capture.PublishedLength());
  } catch (const std::invalid_argument& error) {
    throw AppError::Usage(OptionMessage("--measure", error));
  }
  // The channels in the order the viewer shows them as lanes.
  std::vector<size_t> channels;
  for (const host::ChannelEntry& entry : host::GetChannels(settings)) {
    const std::ptrdiff_t index = entry.in_use ? capture.FindChannel(entry.channel) : -1;
    if (index >= 0) channels.push_back(static_cast<size_t>(index));
  }
  return Measurement::Take(capture, channels, results, range.start, range.end).Line(sample_rate_hz);
}
