/*
 * Holds the input channel in three places that must agree: the field, the dialog widget and the
 * channel list registered with the base class. Confirming the dialog copies widget to field,
 * loading a string sets field and widget, and both rebuild the list.
 */
#include "PulseWidthAnalyzerSettings.h"

#include <cstring>

#include <AnalyzerHelpers.h>
#include <SimpleArchive.h>

namespace {

constexpr char kSettingsTag[] = "PulseWidthAnalyzer";

}  // namespace

PulseWidthAnalyzerSettings::PulseWidthAnalyzerSettings()
    : input_channel_widget(new AnalyzerSettingInterfaceChannel()) {
  input_channel_widget->SetTitleAndTooltip("Input", "The line whose high pulses are measured");
  input_channel_widget->SetChannel(input_channel);
  AddInterface(input_channel_widget.get());
  AddExportOption(0, "Export as text/csv file");
  AddExportExtension(0, "csv", "csv");
  AddChannel(input_channel, "Input", false);
}

PulseWidthAnalyzerSettings::~PulseWidthAnalyzerSettings() = default;

bool PulseWidthAnalyzerSettings::ApplyInterfaceValues() {
  input_channel = input_channel_widget->GetChannel();
  // Emptied first, or the channel listed earlier would stay beside the new one.
  ClearChannels();
  AddChannel(input_channel, "Input", true);
  return true;
}

void PulseWidthAnalyzerSettings::LoadSettingsString(const char* text) {
  SimpleArchive archive;
  archive.SetString(text);
  const char* tag = nullptr;
  Channel channel;
  // Read into locals in the order they are saved, so a refused string leaves the settings
  // untouched.
  if (!(archive >> tag) || std::strcmp(tag, kSettingsTag) != 0 || !(archive >> channel)) {
    AnalyzerHelpers::Assert("PulseWidthAnalyzer: not a settings string of ours");
    return;
  }
  input_channel = channel;
  input_channel_widget->SetChannel(input_channel);
  ClearChannels();
  AddChannel(input_channel, "Input", true);
}

const char* PulseWidthAnalyzerSettings::SaveSettingsString() {
  SimpleArchive archive;
  archive << kSettingsTag;
  archive << input_channel;
  return SetReturnString(archive.GetString());
}
