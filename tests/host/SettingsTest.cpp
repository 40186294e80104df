/*
 * Pins down how settings widgets and a settings object keep what an analyzer hands them, and how
 * the host reads it back. The widget test works with setters and getters alone. The others use a
 * minimal settings subclass, filled by analyzer-side calls and, in the export and load tests, read
 * through host functions. The load test also swaps the assert handler, so it has to put the
 * previous one back before it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AnalyzerHelpers.h"
#include "AnalyzerSettingInterfaceChannel.h"
#include "AnalyzerSettingInterfaceInteger.h"
#include "AnalyzerSettingInterfaceNumberList.h"
#include "AnalyzerSettings.h"
#include "host/AssertHandler.h"
#include "host/SettingsAccess.h"

namespace {

class PlainSettings : public AnalyzerSettings {
 public:
  bool ApplyInterfaceValues() override { return true; }
  void LoadSettingsString(const char* text) override {
    // The assert is how this subclass rejects a string. "ours" is the one text it accepts, so a
    // test can pick either outcome.
    if (std::string(text) != "ours") AnalyzerHelpers::Assert("not ours");
  }
  const char* SaveSettingsString() override { return SetReturnString("saved"); }
};

TEST(Widgets, KeepWhatTheyAreGiven) {
  std::unique_ptr<AnalyzerSettingInterfaceChannel> channel(new AnalyzerSettingInterfaceChannel);
  EXPECT_EQ(channel->GetType(), AnalyzerInterfaceType::Channel);
  EXPECT_EQ(channel->GetChannel(), kUnassignedChannel);
  EXPECT_FALSE(channel->GetSelectionOfNoneIsAllowed());
  channel->SetChannel(Channel(1, 4));
  channel->SetSelectionOfNoneIsAllowed(true);
  channel->SetTitleAndTooltip("Clock ", nullptr);
  EXPECT_EQ(channel->GetChannel(), Channel(1, 4));
  EXPECT_TRUE(channel->GetSelectionOfNoneIsAllowed());
  EXPECT_STREQ(channel->GetTitle(), "Clock ");
  EXPECT_STREQ(channel->GetToolTip(), "");

  std::unique_ptr<AnalyzerSettingInterfaceNumberList> list(new AnalyzerSettingInterfaceNumberList);
  EXPECT_EQ(list->GetType(), AnalyzerInterfaceType::NumberList);
  list->AddNumber(0, "Rising edge", "");
  list->AddNumber(1, "Falling edge", "tip");
  list->SetNumber(3);  // not an entry: kept as given
  ASSERT_EQ(list->GetListboxNumbersCount(), 2u);
  EXPECT_EQ(list->GetListboxNumber(1), 1.0);
  EXPECT_STREQ(list->GetListboxString(0), "Rising edge");
  EXPECT_STREQ(list->GetListboxTooltip(1), "tip");
  // Index 9 is past the two entries and must read as an empty string.
  EXPECT_STREQ(list->GetListboxString(9), "");
  EXPECT_EQ(list->GetNumber(), 3.0);

  std::unique_ptr<AnalyzerSettingInterfaceInteger> integer(new AnalyzerSettingInterfaceInteger);
  EXPECT_EQ(integer->GetType(), AnalyzerInterfaceType::Integer);
  EXPECT_EQ(integer->GetMin(), INT32_MIN);
  EXPECT_EQ(integer->GetMax(), INT32_MAX);
  integer->SetMax(2147483647);
  integer->SetMin(1);
  // 0 lies below the minimum of 1 just set and is expected back unchanged: the range does not
  // clamp the value.
  integer->SetInteger(0);
  EXPECT_EQ(integer->GetMin(), 1);
  EXPECT_EQ(integer->GetInteger(), 0);
}

TEST(Settings, ReportWidgetsExportsChannelsAndErrors) {
  PlainSettings settings;
  AnalyzerSettingInterfaceInteger first;
  AnalyzerSettingInterfaceChannel second;
  settings.AddInterface(&first);
  // A null interface must leave no entry, so the list read back holds two pointers in the order
  // they were added.
  settings.AddInterface(nullptr);
  settings.AddInterface(&second);
  settings.AddExportOption(0, "Export as text/csv file");
  settings.AddExportExtension(0, "text", "txt");
  settings.AddExportExtension(0, "csv", "csv");
  // Id 4 has no AddExportOption call, yet its extension must still surface as an option of its
  // own, after id 0.
  settings.AddExportExtension(4, "orphan", "bin");
  settings.AddChannel(Channel(1, 0), "Clock", false);
  // Drops the entry added as not in use, so two channels are read back below, not three.
  settings.ClearChannels();
  settings.AddChannel(Channel(1, 0), "Clock", true);
  settings.AddChannel(kUnassignedChannel, "Reset", true);
  settings.SetErrorText("no");

  EXPECT_EQ(host::GetInterfaces(settings),
            (std::vector<AnalyzerSettingInterface*>{&first, &second}));
  const std::vector<host::ExportOption> options = host::GetExportOptions(settings);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].id, 0u);
  EXPECT_EQ(options[0].text, "Export as text/csv file");
  ASSERT_EQ(options[0].extensions.size(), 2u);
  EXPECT_EQ(options[0].extensions[1].description, "csv");
  EXPECT_EQ(options[0].extensions[1].extension, "csv");
  EXPECT_EQ(options[1].id, 4u);
  const std::vector<host::ChannelEntry> channels = host::GetChannels(settings);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[1].channel, kUnassignedChannel);
  EXPECT_EQ(channels[1].label, "Reset");
  EXPECT_TRUE(channels[1].in_use);
  EXPECT_EQ(host::GetErrorText(settings), "no");
}

TEST(Settings, ReturnStringIsACopyThatOutlivesTheCall) {
  PlainSettings settings;
  std::string text = "first";
  const char* kept = settings.SetReturnString(text.c_str());
  // Changing the source shows that the returned pointer refers to separate storage.
  text = "changed";
  EXPECT_STREQ(kept, "first");
  EXPECT_STREQ(settings.SetReturnString(nullptr), "");
}

TEST(SettingsString, LoadReturnsWhatTheAnalyzerReported) {
  std::vector<std::string> handled;
  // The lambda refers to the local vector, so the old handler must be back before this scope ends.
  // EXPECT, unlike ASSERT, lets a failed check still reach that step.
  host::AssertHandler previous =
      host::SetAssertHandler([&](const std::string& m) { handled.push_back(m); });
  PlainSettings settings;
  EXPECT_EQ(host::LoadSettings(settings, "foreign"), (std::vector<std::string>{"not ours"}));
  EXPECT_TRUE(host::LoadSettings(settings, "ours").empty());
  host::SetAssertHandler(previous);
  // The rejection came back as the return value of LoadSettings, so the installed handler must
  // have seen nothing.
  EXPECT_TRUE(handled.empty());
}

}  // namespace
