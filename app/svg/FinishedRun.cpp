/*
 * Bundles what a run holds for the code that draws and measures it; the signal itself is not
 * examined here.
 */
#include "FinishedRun.h"

#include "SvgTitle.h"
#include "host/ResultsAccess.h"

SvgPicture FinishedRun::Picture(SampleRange window) const {
  SvgPicture picture;
  // The picture gets a bare pointer, so this run must keep its capture alive while the picture is
  // in use.
  picture.capture = capture.get();
  picture.results = results;
  if (results != nullptr) picture.bubble_channels = host::GetBubbleChannels(*results);
  picture.channels = channels;
  picture.radix = radix;
  picture.sample_rate_hz = sample_rate_hz;
  picture.trigger_sample = trigger_sample;
  picture.title = Title();
  picture.window = window;
  return picture;
}

std::string FinishedRun::Title() const {
  return SvgTitle::Make(analyzer_name, *settings, *capture);
}

std::vector<size_t> FinishedRun::UsedChannels() const {
  std::vector<size_t> used;
  for (const host::ChannelEntry& entry : channels) {
    // A channel in use that the capture lacks is left out, like an unused one.
    const std::ptrdiff_t index = entry.in_use ? capture->FindChannel(entry.channel) : -1;
    if (index >= 0) used.push_back(static_cast<size_t>(index));
  }
  return used;
}
