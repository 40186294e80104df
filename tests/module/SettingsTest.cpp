/*
 * Checks the module's settings through the host library: the dialog as built, what happens when it
 * is confirmed, and how settings strings are saved and loaded. Values are read in three ways:
 * ValuesOf decodes the saved string, ShownBy reads the widgets, and ChannelsOf reads the channel
 * list. The parameterised tests first put known values in place and then apply or load a case, so
 * that a refusal can be told from a reset to defaults. A refused string is reported through the
 * assertion handler, a refused dialog through the settings' error text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "AssertRecorder.h"
#include "ModuleTestSupport.h"
#include "SimpleArchive.h"
#include "host/SettingsAccess.h"

namespace edgetally_test {
namespace {

using ::testing::ElementsAre;

// Compared in full, so a change of the module's wording fails the tests.
const char kSameInput[] = "Clock and Reset can't be assigned to the same input.";
const char kForeign[] =
    "OrvaneEdgetallyAnalyzer: Provided with a settings string that doesn't belong to us;";
const char kDamaged[] =
    "OrvaneEdgetallyAnalyzer: settings string is damaged; settings left unchanged.";

// The text of the entry the list currently shows, "" when no entry carries its number.
std::string Shown(const AnalyzerSettingInterfaceNumberList& list) {
  // Comparing doubles with == is enough here, since the entries carry the small whole numbers 0
  // and 1, which a double holds exactly.
  for (uint32_t i = 0; i < list.GetListboxNumbersCount(); ++i)
    if (list.GetListboxNumber(i) == list.GetNumber()) return list.GetListboxString(i);
  return "";
}

// Keeps the host's order, so callers can expect Clock first and Reset second; a tuple lets
// channel, label and in-use state be compared at once.
std::vector<std::tuple<Channel, std::string, bool>> ChannelsOf(const AnalyzerSettings& settings) {
  std::vector<std::tuple<Channel, std::string, bool>> channels;
  for (const host::ChannelEntry& entry : host::GetChannels(settings))
    channels.emplace_back(entry.channel, entry.label, entry.in_use);
  return channels;
}

// The five values as the settings hold them, read through their own settings string.
struct Values {
  Channel clock_channel;
  Channel reset_channel;
  uint32_t count_edge = 0;
  uint32_t reset_polarity = 0;
  uint32_t prescaler = 1;
  bool operator==(const Values& other) const {
    return clock_channel == other.clock_channel && reset_channel == other.reset_channel &&
           count_edge == other.count_edge && reset_polarity == other.reset_polarity &&
           prescaler == other.prescaler;
  }
};

void PrintTo(const Values& v, std::ostream* out) {
  *out << "{clock " << v.clock_channel.device_id << "." << v.clock_channel.channel_index
       << ", reset " << v.reset_channel.device_id << "." << v.reset_channel.channel_index
       << ", edge " << v.count_edge << ", polarity " << v.reset_polarity << ", prescaler "
       << v.prescaler << "}";
}

// Saving and decoding gives the values as stored, apart from what the widgets show. An incomplete
// string or another tag fails the current test, yet what was read is still returned.
Values ValuesOf(AnalyzerSettings& settings) {
  const StoredSettings stored = Decode(settings.SaveSettingsString());
  EXPECT_TRUE(stored.complete);
  EXPECT_EQ(stored.tag, "OrvaneEdgetallyAnalyzer");
  return {stored.clock_channel, stored.reset_channel, stored.count_edge, stored.reset_polarity,
          stored.prescaler};
}

// What the widgets show, in the same form.
Values ShownBy(const AnalyzerSettings& settings) {
  const Widgets w = WidgetsOf(settings);
  if (w.prescaler == nullptr) return {};
  // The numbers pass through int32_t because converting a negative double straight to uint32_t is
  // undefined; this way -1 would become 4294967295 and stand out in the comparison, and a fraction
  // is cut, as in 1.9 to 1.
  return {w.clock->GetChannel(), w.reset->GetChannel(),
          static_cast<uint32_t>(static_cast<int32_t>(w.count_edge->GetNumber())),
          static_cast<uint32_t>(static_cast<int32_t>(w.reset_polarity->GetNumber())),
          static_cast<uint32_t>(w.prescaler->GetInteger())};
}

class SettingsTest : public ::testing::Test {
 protected:
  host::AnalyzerPtr analyzer_ = NewAnalyzer();
  // Initialised after analyzer_, which it refers into, so the two must stay in this order.
  AnalyzerSettings& settings_ = SettingsOf(*analyzer_);
};

// --- The dialog as built -------------------------------------------------------------------

// The dialog as the host lays it out, as one text: each widget in display order with its kind,
// title, tooltip and state, then each export choice with its extensions.
std::string DialogText(const AnalyzerSettings& settings) {
  std::ostringstream out;
  for (const AnalyzerSettingInterface* widget : host::GetInterfaces(settings)) {
    out << '"' << widget->GetTitle() << "\" (tooltip \"" << widget->GetToolTip() << "\"): ";
    // The cast picks the branch by the widget's real kind; one that fits none of them still gets a
    // line from the last branch, so it shows up in the text comparison.
    if (const auto* channel = dynamic_cast<const AnalyzerSettingInterfaceChannel*>(widget)) {
      const Channel chosen = channel->GetChannel();
      out << "channel ";
      if (chosen == kUnassignedChannel)
        out << "unassigned";
      else
        PrintTo(chosen, &out);
      out << (channel->GetSelectionOfNoneIsAllowed() ? ", none allowed" : ", none not allowed");
    } else if (const auto* list = dynamic_cast<const AnalyzerSettingInterfaceNumberList*>(widget)) {
      out << "list";
      for (uint32_t i = 0; i < list->GetListboxNumbersCount(); ++i)
        out << (i == 0 ? " " : ", ") << list->GetListboxNumber(i) << " \""
            << list->GetListboxString(i) << "\" \"" << list->GetListboxTooltip(i) << '"';
      out << "; at " << list->GetNumber();
    } else if (const auto* integer = dynamic_cast<const AnalyzerSettingInterfaceInteger*>(widget)) {
      out << "integer from " << integer->GetMin() << " to " << integer->GetMax() << "; at "
          << integer->GetInteger();
    } else {
      out << "a widget of kind " << static_cast<int>(widget->GetType());
    }
    out << '\n';
  }
  for (const host::ExportOption& option : host::GetExportOptions(settings)) {
    out << "export " << option.id << " \"" << option.text << "\":";
    for (size_t i = 0; i < option.extensions.size(); ++i)
      out << (i == 0 ? " \"" : ", \"") << option.extensions[i].description << "\" "
          << option.extensions[i].extension;
    out << '\n';
  }
  return out.str();
}

// Every text of the dialog exactly, with the widgets' kinds, ranges and starting values.
TEST_F(SettingsTest, TheDialogAsBuilt) {
  // The whole text is compared at once, trailing blanks in titles such as "Reset " included.
  EXPECT_EQ(DialogText(settings_),
            R"dialog("Count pulses on " (tooltip "Edgetally"): channel unassigned, none not allowed
"Reset " (tooltip "Reset channel"): channel unassigned, none allowed
"Count on" (tooltip ""): list 0 "Rising edge" "", 1 "Falling edge" ""; at 0
"Reset on " (tooltip "Reset polarity"): list 0 "Low" "", 1 "High" ""; at 0
"Prescaler" (tooltip "Prescaler"): integer from 1 to 2147483647; at 1
export 0 "Export as text/csv file": "text" txt, "csv" csv
)dialog");
}

TEST_F(SettingsTest, FreshSettingsListBothChannelsNotInUse) {
  EXPECT_THAT(ChannelsOf(settings_),
              ElementsAre(std::make_tuple(kUnassignedChannel, "Clock", false),
                          std::make_tuple(kUnassignedChannel, "Reset", false)));
  EXPECT_EQ(ValuesOf(settings_), (Values{kUnassignedChannel, kUnassignedChannel, 0, 0, 1}));
}

// --- Confirming the dialog -----------------------------------------------------------------

struct ApplyCase {
  const char* name;
  Choices choices;
  // The answer expected from Apply; false also means that kSameInput must be set as the error
  // text.
  bool accepted;
  Values expected;  // when refused: the values applied before
};

// What was applied before each case, so that a refusal visibly keeps it.
const Choices kBefore{Channel(kDevice, 5), Channel(kDevice, 6), 1, 1, 8};
// The stored form of kBefore; edge, polarity and prescaler differ from the defaults 0, 0 and 1, so
// a fall back to defaults would be noticed too.
const Values kBeforeValues{Channel(kDevice, 5), Channel(kDevice, 6), 1, 1, 8};

void PrintTo(const ApplyCase& c, std::ostream* out) {
  *out << c.name;
}

class ApplyTest : public SettingsTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyTest, TakesTheWidgetValuesOrRefusesChangingNothing) {
  const ApplyCase& c = GetParam();
  // Stops here if the starting values do not go in, as the case would then prove nothing.
  ASSERT_TRUE(Apply(settings_, kBefore));
  const bool accepted = Apply(settings_, c.choices);
  EXPECT_EQ(accepted, c.accepted);
  EXPECT_EQ(ValuesOf(settings_), c.expected);
  // Both channels are listed as in use once values were applied, the reset even when none.
  EXPECT_THAT(ChannelsOf(settings_),
              ElementsAre(std::make_tuple(c.expected.clock_channel, "Clock", true),
                          std::make_tuple(c.expected.reset_channel, "Reset", true)));
  if (!c.accepted) {
    EXPECT_EQ(host::GetErrorText(settings_), kSameInput);
  }
}

// Clock and reset must differ, and two unassigned channels count as the same input; an unassigned
// clock with a set reset is accepted. Fractions are cut, so 1.9 selects edge 1 and 0.7 polarity 0.
// The refused cases ask for prescaler 2 where 8 was applied before, so a partly applied dialog
// would show.
INSTANTIATE_TEST_SUITE_P(
    Dialog, ApplyTest,
    ::testing::Values(
        ApplyCase{"RisingLowWithoutReset",
                  {kClock, kUnassignedChannel, 0, 0, 1},
                  true,
                  {kClock, kUnassignedChannel, 0, 0, 1}},
        ApplyCase{
            "FallingHighWithReset", {kClock, kReset, 1, 1, 8}, true, {kClock, kReset, 1, 1, 8}},
        ApplyCase{"NumbersTruncateTowardZero",
                  {kClock, kReset, 1.9, 0.7, 2147483647},
                  true,
                  {kClock, kReset, 1, 0, 2147483647}},
        ApplyCase{"ClockUnassignedResetSet",
                  {kUnassignedChannel, kReset, 0, 0, 1},
                  true,
                  {kUnassignedChannel, kReset, 0, 0, 1}},
        ApplyCase{"SameInputRefused", {kClock, kClock, 0, 0, 2}, false, kBeforeValues},
        ApplyCase{"BothUnassignedRefused",
                  {kUnassignedChannel, kUnassignedChannel, 0, 0, 2},
                  false,
                  kBeforeValues}),
    CaseName());

TEST_F(SettingsTest, RefusalBeforeAnythingWasAppliedKeepsTheChannelsNotInUse) {
  // No Apply came before, so the values to be kept are the fresh ones; 1, 1 and 4 differ from
  // their 0, 0 and 1.
  EXPECT_FALSE(Apply(settings_, Choices{kUnassignedChannel, kUnassignedChannel, 1, 1, 4}));
  EXPECT_EQ(host::GetErrorText(settings_), kSameInput);
  EXPECT_EQ(ValuesOf(settings_), (Values{kUnassignedChannel, kUnassignedChannel, 0, 0, 1}));
  EXPECT_THAT(ChannelsOf(settings_),
              ElementsAre(std::make_tuple(kUnassignedChannel, "Clock", false),
                          std::make_tuple(kUnassignedChannel, "Reset", false)));
}

// --- The settings string -------------------------------------------------------------------

TEST_F(SettingsTest, SavedStringRestoresValuesWidgetsAndChannelsElsewhere) {
  // None of the three numbers is its default, so values that were not restored cannot pass
  // unnoticed.
  ASSERT_TRUE(Apply(settings_, Choices{kClock, kReset, 1, 1, 8}));
  const std::string saved = settings_.SaveSettingsString();

  host::AnalyzerPtr other = NewAnalyzer();
  AnalyzerSettings& restored = SettingsOf(*other);
  AssertRecorder asserts;
  restored.LoadSettingsString(saved.c_str());
  EXPECT_TRUE(asserts.Messages().empty());
  const Values expected{kClock, kReset, 1, 1, 8};
  EXPECT_EQ(ValuesOf(restored), expected);
  EXPECT_EQ(ShownBy(restored), expected);
  const Widgets w = WidgetsOf(restored);
  ASSERT_NE(w.prescaler, nullptr);
  // The widgets must show the matching entry, not just hold its number: 1 is "Falling edge" in one
  // list and "High" in the other.
  EXPECT_EQ(Shown(*w.count_edge), "Falling edge");
  EXPECT_EQ(Shown(*w.reset_polarity), "High");
  // Saving again must give the same string, so that nothing is lost or reordered over a round
  // trip.
  EXPECT_EQ(restored.SaveSettingsString(), saved);
}

TEST_F(SettingsTest, SavedFreshStringLoadsWithBothChannelsInUse) {
  const std::string saved = settings_.SaveSettingsString();
  host::AnalyzerPtr other = NewAnalyzer();
  AnalyzerSettings& restored = SettingsOf(*other);
  restored.LoadSettingsString(saved.c_str());
  EXPECT_EQ(ValuesOf(restored), (Values{kUnassignedChannel, kUnassignedChannel, 0, 0, 1}));
  // Before saving neither channel was in use; loading marks both as used, unassigned or not.
  EXPECT_THAT(ChannelsOf(restored),
              ElementsAre(std::make_tuple(kUnassignedChannel, "Clock", true),
                          std::make_tuple(kUnassignedChannel, "Reset", true)));
}

// Builds a settings string item by item: texts, then channels, then numbers, which is the order of
// the module's own string. Unlike Encode it can leave items out, add more, use another tag or
// store a negative number.
std::string Archive(const std::vector<std::string>& texts, const std::vector<Channel>& channels,
                    const std::vector<int64_t>& numbers) {
  SimpleArchive archive;
  for (const std::string& text : texts)
    archive << text.c_str();
  for (const Channel& channel : channels)
    archive << channel;
  for (int64_t number : numbers) {
    // int64_t holds both -1 and values above the int32_t range; the sign decides which of the
    // archive's two integer types is written.
    if (number < 0)
      archive << static_cast<int32_t>(number);
    else
      archive << static_cast<uint32_t>(number);
  }
  return archive.GetString();
}

struct LoadCase {
  const char* name;
  // Owned by the case, because Archive and Encode return temporaries.
  std::string text;
  const char* message;  // null: loads without a message
  Values expected;      // when refused: the values loaded before
};

// Loaded before each case, so that a refused string visibly changes nothing.
const Values kLoadedBefore{Channel(kDevice, 5), Channel(kDevice, 6), 1, 1, 8};

void PrintTo(const LoadCase& c, std::ostream* out) {
  *out << c.name;
}

class LoadTest : public SettingsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, AppliesAStringOfOursOrReportsItOnceChangingNothing) {
  const LoadCase& c = GetParam();
  const Values& b = kLoadedBefore;
  settings_.LoadSettingsString(
      Encode(b.clock_channel, b.reset_channel, b.count_edge, b.reset_polarity, b.prescaler)
          .c_str());

  // Starts recording after the first load, so a message counted below comes from the case's own
  // string.
  AssertRecorder asserts;
  settings_.LoadSettingsString(c.text.c_str());
  if (c.message != nullptr) {
    EXPECT_THAT(asserts.Messages(), ElementsAre(c.message));
  } else {
    EXPECT_THAT(asserts.Messages(), ElementsAre());
  }
  // Stored values and widgets are checked apart, since a load has to update both and a refused one
  // neither.
  EXPECT_EQ(ValuesOf(settings_), c.expected);
  EXPECT_EQ(ShownBy(settings_), c.expected);
  EXPECT_THAT(ChannelsOf(settings_),
              ElementsAre(std::make_tuple(c.expected.clock_channel, "Clock", true),
                          std::make_tuple(c.expected.reset_channel, "Reset", true)));
}

const Channel kOtherClock{2, 3};
const Channel kOtherReset{2, 4};

// A string without our tag, matched with regard to case, gives kForeign. With the tag, a missing
// item or one out of range gives kDamaged: edge and polarity take 0 or 1, the prescaler 1 to
// 2147483647, so 2147483648 is the first too large. Items beyond the sixth are ignored, as the 99
// shows.
INSTANTIATE_TEST_SUITE_P(
    SettingsString, LoadTest,
    ::testing::Values(
        LoadCase{"Defaults",
                 Encode(kUnassignedChannel, kUnassignedChannel, 0, 0, 1),
                 nullptr,
                 {kUnassignedChannel, kUnassignedChannel, 0, 0, 1}},
        LoadCase{"RisingHighLargestPrescaler",
                 Encode(kOtherClock, kOtherReset, 0, 1, 2147483647),
                 nullptr,
                 {kOtherClock, kOtherReset, 0, 1, 2147483647}},
        // Loading does not apply the dialog's clock-differs-from-reset rule.
        LoadCase{"ClockAndResetOnOneInput",
                 Encode(kOtherClock, kOtherClock, 1, 0, 1),
                 nullptr,
                 {kOtherClock, kOtherClock, 1, 0, 1}},
        LoadCase{"ExtraItemsAfterOurs",
                 Archive({"OrvaneEdgetallyAnalyzer"}, {kOtherClock, kOtherReset}, {1, 0, 3, 99}),
                 nullptr,
                 {kOtherClock, kOtherReset, 1, 0, 3}},
        LoadCase{"ForeignTag",
                 Archive({"SomeOtherAnalyzer"}, {kOtherClock, kOtherReset}, {0, 0, 1}), kForeign,
                 kLoadedBefore},
        LoadCase{"TagInOtherCase",
                 Archive({"orvaneedgetallyanalyzer"}, {kOtherClock, kOtherReset}, {0, 0, 1}),
                 kForeign, kLoadedBefore},
        LoadCase{"Empty", "", kForeign, kLoadedBefore},
        LoadCase{"NotAnArchive", "clock=1 reset=2", kForeign, kLoadedBefore},
        LoadCase{"TagOnly", Archive({"OrvaneEdgetallyAnalyzer"}, {}, {}), kDamaged, kLoadedBefore},
        LoadCase{"PrescalerMissing",
                 Archive({"OrvaneEdgetallyAnalyzer"}, {kOtherClock, kOtherReset}, {1, 1}), kDamaged,
                 kLoadedBefore},
        LoadCase{"CountEdgeTwo", Encode(kOtherClock, kOtherReset, 2, 0, 1), kDamaged,
                 kLoadedBefore},
        LoadCase{"CountEdgeNegative",
                 Archive({"OrvaneEdgetallyAnalyzer"}, {kOtherClock, kOtherReset}, {-1, 0, 1}),
                 kDamaged, kLoadedBefore},
        LoadCase{"ResetPolarityTwo", Encode(kOtherClock, kOtherReset, 0, 2, 1), kDamaged,
                 kLoadedBefore},
        LoadCase{"PrescalerZero", Encode(kOtherClock, kOtherReset, 0, 0, 0), kDamaged,
                 kLoadedBefore},
        LoadCase{"PrescalerAboveRange", Encode(kOtherClock, kOtherReset, 0, 0, 2147483648u),
                 kDamaged, kLoadedBefore}),
    CaseName());

}  // namespace
}  // namespace edgetally_test
