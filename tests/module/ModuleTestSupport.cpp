/*
 * Drives the built module for the tests: it creates analyzers, sets their dialog widgets, packs
 * and unpacks settings strings, builds synthetic captures, and turns a run's frames into steps
 * that can be compared. A typical test calls NewAnalyzer, then Apply on the result of SettingsOf,
 * then RunToEnd with a built capture, and reads the outcome with StepsOf. Uneven level strings and
 * missing settings throw, while surprises in the module's output are recorded as test failures.
 */
#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

#include "Frame.h"
#include "SimpleArchive.h"
#include "host/SettingsAccess.h"

namespace edgetally_test {

host::AnalyzerPtr NewAnalyzer() {
  return host::MakeAnalyzer(Module());
}

AnalyzerSettings& SettingsOf(Analyzer& analyzer) {
  // The driver here is a temporary used for the look-up; the settings belong with the analyzer, so
  // the reference must not outlive it.
  AnalyzerSettings* settings = host::AnalyzerDriver(analyzer).GetSettings();
  if (settings == nullptr) throw std::logic_error("the analyzer registered no settings");
  return *settings;
}

Widgets WidgetsOf(const AnalyzerSettings& settings) {
  const std::vector<AnalyzerSettingInterface*> interfaces = host::GetInterfaces(settings);
  EXPECT_EQ(interfaces.size(), 5u);
  if (interfaces.size() != 5) return {};
  // The cast gives null for a widget of another kind, which the check below then reports.
  Widgets widgets{dynamic_cast<AnalyzerSettingInterfaceChannel*>(interfaces[0]),
                  dynamic_cast<AnalyzerSettingInterfaceChannel*>(interfaces[1]),
                  dynamic_cast<AnalyzerSettingInterfaceNumberList*>(interfaces[2]),
                  dynamic_cast<AnalyzerSettingInterfaceNumberList*>(interfaces[3]),
                  dynamic_cast<AnalyzerSettingInterfaceInteger*>(interfaces[4])};
  EXPECT_TRUE(widgets.clock && widgets.reset && widgets.count_edge && widgets.reset_polarity &&
              widgets.prescaler)
      << "the widgets are not channel, channel, number list, number list, integer";
  return widgets;
}

bool Apply(AnalyzerSettings& settings, const Choices& choices) {
  const Widgets widgets = WidgetsOf(settings);
  if (widgets.clock == nullptr || widgets.prescaler == nullptr) return false;
  widgets.clock->SetChannel(choices.clock);
  widgets.reset->SetChannel(choices.reset);
  widgets.count_edge->SetNumber(choices.count_edge);
  widgets.reset_polarity->SetNumber(choices.reset_polarity);
  widgets.prescaler->SetInteger(choices.prescaler);
  return settings.ApplyInterfaceValues();
}

StoredSettings Decode(const char* settings_string) {
  SimpleArchive archive;
  archive.SetString(settings_string);
  StoredSettings stored;
  const char* tag = nullptr;
  // The chain stops at the first item that cannot be read, leaving the later fields at their
  // defaults: a string with just a tag gives that tag, zeros and complete == false.
  stored.complete = (archive >> tag) && (archive >> stored.clock_channel) &&
                    (archive >> stored.reset_channel) && (archive >> stored.count_edge) &&
                    (archive >> stored.reset_polarity) && (archive >> stored.prescaler);
  if (tag != nullptr) stored.tag = tag;
  return stored;
}

std::string Encode(const Channel& clock, const Channel& reset, uint32_t count_edge,
                   uint32_t reset_polarity, uint32_t prescaler) {
  SimpleArchive archive;
  // The items must go in the order in which Decode reads them.
  archive << "OrvaneEdgetallyAnalyzer";
  archive << clock;
  archive << reset;
  archive << count_edge;
  archive << reset_polarity;
  archive << prescaler;
  return archive.GetString();
}

std::shared_ptr<host::CaptureData> CaptureFromLevels(const std::vector<std::string>& levels) {
  auto capture = std::make_shared<host::CaptureData>();
  const size_t length = levels.empty() ? 0 : levels.front().size();
  for (size_t i = 0; i < levels.size(); ++i) {
    if (levels[i].size() != length) throw std::invalid_argument("level strings differ in length");
    capture->AddChannel(Channel(kDevice, static_cast<uint32_t>(i)),
                        levels[i].empty() || levels[i][0] == '0' ? kBitLow : kBitHigh,
                        "D" + std::to_string(i));
  }
  // Sample 0 is already given by the channel's initial level, so changes are looked for from
  // sample 1: "0110" gives transitions at 1 and 3.
  for (size_t i = 0; i < levels.size(); ++i)
    for (size_t sample = 1; sample < length; ++sample)
      if (levels[i][sample] != levels[i][sample - 1]) capture->AppendTransition(i, sample);
  capture->Finish(length);
  return capture;
}

std::shared_ptr<host::CaptureData> ToggleEverySample(uint64_t transitions) {
  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(kClock, kBitLow, "clock");
  // Odd samples rise and even ones fall, so 602 transitions hold 301 rising edges.
  for (uint64_t sample = 1; sample <= transitions; ++sample)
    capture->AppendTransition(0, sample);
  capture->Finish(transitions + 1);
  return capture;
}

std::vector<Step> StepsOf(const host::AnalyzerDriver& driver) {
  std::vector<Step> steps;
  const AnalyzerResults* results = driver.GetResults();
  if (results == nullptr) {
    ADD_FAILURE() << "the analyzer registered no results";
    return steps;
  }
  const uint64_t count = results->GetNumFrames();
  for (uint64_t i = 0; i < count; ++i) {
    const Frame frame = results->GetFrame(i);
    // These checks do not stop the loop, so a stray field is reported with its frame number and
    // the steps are still returned.
    EXPECT_EQ(frame.second_value, 0u) << "frame " << i;
    EXPECT_EQ(frame.type, 0u) << "frame " << i;
    EXPECT_EQ(frame.flags, 0u) << "frame " << i;
    for (uint8_t byte : frame.reserved)
      EXPECT_EQ(byte, 0u) << "frame " << i;
    steps.push_back(StepOf(frame));
  }
  return steps;
}

host::RunState RunToEnd(host::AnalyzerDriver& driver,
                        std::shared_ptr<const host::CaptureData> capture) {
  // At 1000 Hz one sample is one millisecond; rate and capture have to be in place before the
  // worker starts.
  driver.SetSampleRate(1000);
  driver.SetCapture(std::move(capture));
  driver.Start();
  return driver.Wait();
}

}  // namespace edgetally_test
