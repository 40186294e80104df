/*
 * Keeps the measured channel, which the dialog widget edits and the settings string stores.
 */
#pragma once

#include <memory>

#include <AnalyzerSettingInterfaceChannel.h>
#include <AnalyzerSettings.h>
#include <Channel.h>

// One setting: the line whose high pulses are measured.
class PulseWidthAnalyzerSettings : public AnalyzerSettings {
 public:
  PulseWidthAnalyzerSettings();
  ~PulseWidthAnalyzerSettings() override;

  bool ApplyInterfaceValues() override;
  void LoadSettingsString(const char* text) override;
  const char* SaveSettingsString() override;

  Channel input_channel = kUnassignedChannel;

 private:
  // Owned here; the base class is given just the raw pointer through AddInterface.
  std::unique_ptr<AnalyzerSettingInterfaceChannel> input_channel_widget;
};
