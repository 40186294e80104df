#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Analyzer.h"
#include "AnalyzerSettingInterfaceChannel.h"
#include "AnalyzerSettingInterfaceInteger.h"
#include "AnalyzerSettingInterfaceNumberList.h"
#include "AnalyzerSettings.h"
#include "BuiltModule.h"
#include "Channel.h"
#include "Steps.h"
#include "host/AnalyzerDriver.h"
#include "host/CaptureData.h"

// Channels in test output as "device.index".
inline void PrintTo(const Channel& channel, std::ostream* out) {
  *out << channel.device_id << "." << channel.channel_index << "/" << channel.data_type;
}

// Helpers for driving the built Edgetally module the way a host does: everything goes through
// the module's entry points and the host library.
namespace edgetally_test {

// A new analyzer from the module's CreateAnalyzer, handed back through DestroyAnalyzer.
host::AnalyzerPtr NewAnalyzer();
// The settings the analyzer registered with the host.
AnalyzerSettings& SettingsOf(Analyzer& analyzer);

// The five widgets in dialog order, as the host sees them.
struct Widgets {
  AnalyzerSettingInterfaceChannel* clock = nullptr;
  AnalyzerSettingInterfaceChannel* reset = nullptr;
  AnalyzerSettingInterfaceNumberList* count_edge = nullptr;
  AnalyzerSettingInterfaceNumberList* reset_polarity = nullptr;
  AnalyzerSettingInterfaceInteger* prescaler = nullptr;
};
// Fails the current test (and gives null widgets) unless the settings offer exactly these five.
Widgets WidgetsOf(const AnalyzerSettings& settings);

// What a user picks in the dialog.
struct Choices {
  Channel clock = kClock;
  Channel reset = kUnassignedChannel;
  double count_edge = 0;      // 0 rising, 1 falling
  double reset_polarity = 0;  // 0 low, 1 high
  int32_t prescaler = 1;
};
// Sets the widgets to `choices` and confirms the dialog; ApplyInterfaceValues' answer.
bool Apply(AnalyzerSettings& settings, const Choices& choices);

// A settings string taken apart with the host's archive.
struct StoredSettings {
  std::string tag;
  Channel clock_channel;
  Channel reset_channel;
  uint32_t count_edge = 0;
  uint32_t reset_polarity = 0;
  uint32_t prescaler = 0;
  bool complete = false;  // all six items were read
};
StoredSettings Decode(const char* settings_string);
// A settings string with our tag, and the five values as given (unchecked).
std::string Encode(const Channel& clock, const Channel& reset, uint32_t count_edge,
                   uint32_t reset_polarity, uint32_t prescaler);

// A finished capture from one level string per channel ('0' low, '1' high, one character per
// sample; all strings of one length). Channel i of the list is Channel(kDevice, i).
std::shared_ptr<host::CaptureData> CaptureFromLevels(const std::vector<std::string>& levels);
// A finished capture of one clock line (kClock) starting low and toggling at every sample from
// 1 to transitions, `transitions + 1` samples long.
std::shared_ptr<host::CaptureData> ToggleEverySample(uint64_t transitions);

// The committed frames of the analyzer's latest results. Fails the current test if a frame has
// anything but its start, end and value set.
std::vector<Step> StepsOf(const host::AnalyzerDriver& driver);

// Names the cases of a parameterised test after their `name` field.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test_param) const {
    return test_param.param.name;
  }
};

// Runs the analyzer's worker over `capture` at 1 kHz until the run ends; how it ended.
host::RunState RunToEnd(host::AnalyzerDriver& driver,
                        std::shared_ptr<const host::CaptureData> capture);

}  // namespace edgetally_test
