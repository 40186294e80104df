#include "EdgetallyAnalyzerSettings.h"

#include <cmath>
#include <cstring>

#include <AnalyzerHelpers.h>
#include <SimpleArchive.h>

namespace {

// First item of every settings string, telling our strings from other analyzers'.
constexpr char kSettingsTag[] = "OrvaneEdgetallyAnalyzer";
constexpr char kForeignStringMessage[] =
    "OrvaneEdgetallyAnalyzer: Provided with a settings string that doesn't belong to us;";
constexpr char kDamagedStringMessage[] =
    "OrvaneEdgetallyAnalyzer: settings string is damaged; settings left unchanged.";
constexpr char kSameInputMessage[] = "Clock and Reset can't be assigned to the same input.";

constexpr int32_t kMinPrescaler = 1;
constexpr int32_t kMaxPrescaler = 2147483647;

// A widget's number as an integer, truncated toward zero. Numbers beyond the 32-bit range
// saturate and NaN gives 0, where a plain conversion would be undefined.
int32_t TruncateToInt32(double number) {
  if (std::isnan(number)) return 0;
  if (number <= -2147483648.0) return INT32_MIN;
  if (number >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(number);
}

void ListChannels(AnalyzerSettings& settings, const Channel& clock, const Channel& reset,
                  bool in_use) {
  settings.ClearChannels();
  settings.AddChannel(clock, "Clock", in_use);
  settings.AddChannel(reset, "Reset", in_use);
}

// The five values after the tag, as a settings string holds them.
struct StoredValues {
  Channel clock_channel;
  Channel reset_channel;
  uint32_t count_edge = 0;
  uint32_t reset_polarity = 0;
  uint32_t prescaler = 1;
};

// Reads the values that follow the tag. False when one of them is missing or unreadable, or
// holds what the worker cannot use: an edge or level other than 0 or 1 would count nothing or
// never clear, and a prescaler out of the widget's range would never step.
bool ReadStoredValues(SimpleArchive& archive, StoredValues& values) {
  const bool complete = (archive >> values.clock_channel) && (archive >> values.reset_channel) &&
                        (archive >> values.count_edge) && (archive >> values.reset_polarity) &&
                        (archive >> values.prescaler);
  return complete && values.count_edge <= 1 && values.reset_polarity <= 1 &&
         values.prescaler >= static_cast<uint32_t>(kMinPrescaler) &&
         values.prescaler <= static_cast<uint32_t>(kMaxPrescaler);
}

}  // namespace

EdgetallyAnalyzerSettings::EdgetallyAnalyzerSettings() {
  clock_channel_widget.reset(new AnalyzerSettingInterfaceChannel());
  clock_channel_widget->SetTitleAndTooltip("Count pulses on ", "Edgetally");
  clock_channel_widget->SetChannel(clock_channel);

  reset_channel_widget.reset(new AnalyzerSettingInterfaceChannel());
  reset_channel_widget->SetTitleAndTooltip("Reset ", "Reset channel");
  reset_channel_widget->SetChannel(reset_channel);
  reset_channel_widget->SetSelectionOfNoneIsAllowed(true);

  count_edge_widget.reset(new AnalyzerSettingInterfaceNumberList());
  count_edge_widget->SetTitleAndTooltip("Count on", "");
  count_edge_widget->AddNumber(0, "Rising edge", "");
  count_edge_widget->AddNumber(1, "Falling edge", "");
  count_edge_widget->SetNumber(static_cast<double>(count_edge));

  reset_polarity_widget.reset(new AnalyzerSettingInterfaceNumberList());
  reset_polarity_widget->SetTitleAndTooltip("Reset on ", "Reset polarity");
  reset_polarity_widget->AddNumber(0, "Low", "");
  reset_polarity_widget->AddNumber(1, "High", "");
  reset_polarity_widget->SetNumber(static_cast<double>(static_cast<int32_t>(reset_polarity)));

  prescaler_widget.reset(new AnalyzerSettingInterfaceInteger());
  prescaler_widget->SetTitleAndTooltip("Prescaler", "Prescaler");
  prescaler_widget->SetMax(kMaxPrescaler);
  prescaler_widget->SetMin(kMinPrescaler);
  prescaler_widget->SetInteger(static_cast<int32_t>(prescaler));

  AddInterface(clock_channel_widget.get());
  AddInterface(reset_channel_widget.get());
  AddInterface(count_edge_widget.get());
  AddInterface(reset_polarity_widget.get());
  AddInterface(prescaler_widget.get());

  AddExportOption(0, "Export as text/csv file");
  AddExportExtension(0, "text", "txt");
  AddExportExtension(0, "csv", "csv");

  ListChannels(*this, clock_channel, reset_channel, false);
}

EdgetallyAnalyzerSettings::~EdgetallyAnalyzerSettings() = default;

bool EdgetallyAnalyzerSettings::ApplyInterfaceValues() {
  const Channel reset = reset_channel_widget->GetChannel();
  const Channel clock = clock_channel_widget->GetChannel();
  if (reset == clock) {
    SetErrorText(kSameInputMessage);
    return false;
  }
  clock_channel = clock;
  reset_channel = reset;
  count_edge = TruncateToInt32(count_edge_widget->GetNumber());
  reset_polarity = static_cast<BitState>(TruncateToInt32(reset_polarity_widget->GetNumber()));
  prescaler = static_cast<uint32_t>(prescaler_widget->GetInteger());
  // The reset channel counts as in use even when none is chosen.
  ListChannels(*this, clock_channel, reset_channel, true);
  return true;
}

void EdgetallyAnalyzerSettings::LoadSettingsString(const char* text) {
  SimpleArchive archive;
  archive.SetString(text);

  // Everything is read into locals first: a string that is not ours, or that is damaged, must
  // not leave the settings half overwritten.
  const char* tag = nullptr;
  if (!(archive >> tag) || std::strcmp(tag, kSettingsTag) != 0) {
    AnalyzerHelpers::Assert(kForeignStringMessage);
    return;
  }
  StoredValues values;
  if (!ReadStoredValues(archive, values)) {
    AnalyzerHelpers::Assert(kDamagedStringMessage);
    return;
  }

  clock_channel = values.clock_channel;
  reset_channel = values.reset_channel;
  count_edge = static_cast<int32_t>(values.count_edge);
  reset_polarity = static_cast<BitState>(values.reset_polarity);
  prescaler = values.prescaler;
  ListChannels(*this, clock_channel, reset_channel, true);

  clock_channel_widget->SetChannel(clock_channel);
  reset_channel_widget->SetChannel(reset_channel);
  count_edge_widget->SetNumber(static_cast<double>(count_edge));
  reset_polarity_widget->SetNumber(static_cast<double>(static_cast<int32_t>(reset_polarity)));
  prescaler_widget->SetInteger(static_cast<int32_t>(prescaler));
}

const char* EdgetallyAnalyzerSettings::SaveSettingsString() {
  SimpleArchive archive;
  archive << kSettingsTag;
  archive << clock_channel;
  archive << reset_channel;
  archive << count_edge;
  archive << static_cast<int32_t>(reset_polarity);
  archive << prescaler;
  return SetReturnString(archive.GetString());
}
