#pragma once

#include <cstdint>
#include <memory>

#include <AnalyzerSettingInterfaceChannel.h>
#include <AnalyzerSettingInterfaceInteger.h>
#include <AnalyzerSettingInterfaceNumberList.h>
#include <AnalyzerSettings.h>
#include <AnalyzerTypes.h>
#include <Channel.h>

// The user's choices for one Edgetally analyzer, the five widgets that show them in the host's
// dialog, the export choice, the channels in use and the settings string the host keeps.
//
// All calls come from the host's settings thread, never during a run.
class EdgetallyAnalyzerSettings : public AnalyzerSettings {
 public:
  // Builds the widgets, the export choice and the channel list (both channels not yet in use).
  EdgetallyAnalyzerSettings();
  // Deletes the widgets, the last created first.
  ~EdgetallyAnalyzerSettings() override;

  // Takes the widgets' values. Refuses, changing nothing, when clock and reset are one input.
  bool ApplyInterfaceValues() override;
  // Restores the values and the widgets from a string SaveSettingsString() made. A string that
  // is not ours, or that is damaged, is reported through the host's assertion service and
  // changes nothing.
  void LoadSettingsString(const char* text) override;
  // The values as one string, owned by the base (valid until the next call).
  const char* SaveSettingsString() override;

  // The values: read directly by the worker and the simulator, written only by this class.
  Channel clock_channel = kUnassignedChannel;  // the input whose edges are counted
  Channel reset_channel = kUnassignedChannel;  // the input that clears the count, or none
  int32_t count_edge = 0;                      // 0 rising edge, 1 falling edge
  BitState reset_polarity = kBitLow;           // the reset line's level that clears the count
  uint32_t prescaler = 1;  // counted edges per step of the count, with a reset line only

  EdgetallyAnalyzerSettings(const EdgetallyAnalyzerSettings&) = delete;
  EdgetallyAnalyzerSettings& operator=(const EdgetallyAnalyzerSettings&) = delete;

 private:
  // Owned; allocated through the widget base's operators. Declared in creation order, so that
  // they are destroyed in the reverse order.
  std::unique_ptr<AnalyzerSettingInterfaceChannel> clock_channel_widget;
  std::unique_ptr<AnalyzerSettingInterfaceChannel> reset_channel_widget;
  std::unique_ptr<AnalyzerSettingInterfaceNumberList> count_edge_widget;
  std::unique_ptr<AnalyzerSettingInterfaceNumberList> reset_polarity_widget;
  std::unique_ptr<AnalyzerSettingInterfaceInteger> prescaler_widget;
};
