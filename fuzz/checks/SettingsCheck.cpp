/*
 * Checks how the module's analyzer settings react to arbitrary settings strings, using a second,
 * independent reading of each string as the reference. CheckLoadSettings puts a new analyzer into
 * a starting state, then for each string takes a View, loads the string, collects the assertions
 * and takes another View. Parse decides whether the string is foreign, damaged or valid, and
 * ViewOf turns a valid one into the View that must result. Texts are loaded into the same settings
 * one after another, so each starts from what the previous one left. LoadModule has to succeed
 * first, because the checks use the module it stores.
 */
#include "SettingsCheck.h"

#include <cstring>
#include <memory>
#include <sstream>

#include "Analyzer.h"
#include "AnalyzerSettingInterfaceChannel.h"
#include "AnalyzerSettingInterfaceInteger.h"
#include "AnalyzerSettingInterfaceNumberList.h"
#include "AnalyzerSettings.h"
#include "SimpleArchive.h"
#include "host/AnalyzerDriver.h"
#include "host/AnalyzerModule.h"
#include "host/AssertHandler.h"
#include "host/SettingsAccess.h"

namespace edgetally_fuzz {
namespace {

constexpr char kTag[] = "OrvaneEdgetallyAnalyzer";
// Both messages are compared with the module's assertions character for character, so a change of
// wording there must be repeated here.
constexpr char kForeign[] =
    "OrvaneEdgetallyAnalyzer: Provided with a settings string that doesn't belong to us;";
constexpr char kDamaged[] =
    "OrvaneEdgetallyAnalyzer: settings string is damaged; settings left unchanged.";
// The largest int32_t, which is the type the prescaler widget holds, so the conversion in ViewOf
// cannot overflow.
constexpr uint32_t kMaxPrescaler = 2147483647u;

// Set once by LoadModule and not deleted, so the module stays loaded until the process ends.
const host::AnalyzerModule* module = nullptr;

std::string ChannelText(const Channel& channel) {
  return std::to_string(channel.device_id) + "." + std::to_string(channel.channel_index) + "/" +
         std::to_string(static_cast<uint32_t>(channel.data_type));
}

// Everything of the settings a host can see.
struct View {
  std::string saved;
  Channel clock;
  Channel reset;
  double count_edge = 0;
  double reset_polarity = 0;
  int32_t prescaler = 0;
  std::vector<host::ChannelEntry> channels;

  std::string Describe() const {
    std::ostringstream out;
    out << "saved '" << saved << "'; widgets " << ChannelText(clock) << ", " << ChannelText(reset)
        << ", " << count_edge << ", " << reset_polarity << ", " << prescaler << "; channels";
    for (const host::ChannelEntry& entry : channels)
      out << " " << entry.label << "=" << ChannelText(entry.channel)
          << (entry.in_use ? " in use" : " unused");
    return out.str();
  }
};

// Channels are compared position by position, so the same entries in another order count as a
// difference.
bool operator==(const View& a, const View& b) {
  if (a.saved != b.saved || a.clock != b.clock || a.reset != b.reset ||
      a.count_edge != b.count_edge || a.reset_polarity != b.reset_polarity ||
      a.prescaler != b.prescaler || a.channels.size() != b.channels.size())
    return false;
  for (size_t i = 0; i < a.channels.size(); ++i) {
    if (a.channels[i].channel != b.channels[i].channel ||
        a.channels[i].label != b.channels[i].label || a.channels[i].in_use != b.channels[i].in_use)
      return false;
  }
  return true;
}

// Borrowed pointers to the interfaces of one settings object, usable only as long as its analyzer
// lives.
struct Widgets {
  AnalyzerSettingInterfaceChannel* clock = nullptr;
  AnalyzerSettingInterfaceChannel* reset = nullptr;
  AnalyzerSettingInterfaceNumberList* count_edge = nullptr;
  AnalyzerSettingInterfaceNumberList* reset_polarity = nullptr;
  AnalyzerSettingInterfaceInteger* prescaler = nullptr;
};

bool WidgetsOf(AnalyzerSettings& settings, Widgets& widgets) {
  // The order of the interfaces is part of what is checked: a missing, extra or swapped widget of
  // another type makes this return false, as dynamic_cast then gives null.
  const std::vector<AnalyzerSettingInterface*> interfaces = host::GetInterfaces(settings);
  if (interfaces.size() != 5) return false;
  widgets.clock = dynamic_cast<AnalyzerSettingInterfaceChannel*>(interfaces[0]);
  widgets.reset = dynamic_cast<AnalyzerSettingInterfaceChannel*>(interfaces[1]);
  widgets.count_edge = dynamic_cast<AnalyzerSettingInterfaceNumberList*>(interfaces[2]);
  widgets.reset_polarity = dynamic_cast<AnalyzerSettingInterfaceNumberList*>(interfaces[3]);
  widgets.prescaler = dynamic_cast<AnalyzerSettingInterfaceInteger*>(interfaces[4]);
  return widgets.clock && widgets.reset && widgets.count_edge && widgets.reset_polarity &&
         widgets.prescaler;
}

View Look(AnalyzerSettings& settings, const Widgets& widgets) {
  View view;
  const char* saved = settings.SaveSettingsString();
  // Copied at once, so a later save cannot alter a View already taken.
  view.saved = saved != nullptr ? saved : "(null)";
  view.clock = widgets.clock->GetChannel();
  view.reset = widgets.reset->GetChannel();
  view.count_edge = widgets.count_edge->GetNumber();
  view.reset_polarity = widgets.reset_polarity->GetNumber();
  view.prescaler = widgets.prescaler->GetInteger();
  view.channels = host::GetChannels(settings);
  return view;
}

// A settings string read without the module: what loading it must do.
struct Expected {
  enum { kForeignString, kDamagedString, kValid } kind = kForeignString;
  Channel clock;
  Channel reset;
  uint32_t count_edge = 0;
  uint32_t reset_polarity = 0;
  uint32_t prescaler = 0;
};

// `kind` advances as reading proceeds: foreign until the tag matches, damaged until all five
// values are read and in range, then valid. A correct tag with prescaler 0 therefore ends as
// damaged. Text after the sixth item is not looked at, so such a string still counts as valid.
Expected Parse(const std::string& text) {
  Expected expected;
  SimpleArchive archive;
  archive.SetString(text.c_str());
  const char* tag = nullptr;
  if (!(archive >> tag) || std::strcmp(tag, kTag) != 0) return expected;
  expected.kind = Expected::kDamagedString;
  if (!(archive >> expected.clock) || !(archive >> expected.reset) ||
      !(archive >> expected.count_edge) || !(archive >> expected.reset_polarity) ||
      !(archive >> expected.prescaler))
    return expected;
  if (expected.count_edge > 1 || expected.reset_polarity > 1 || expected.prescaler < 1 ||
      expected.prescaler > kMaxPrescaler)
    return expected;
  expected.kind = Expected::kValid;
  return expected;
}

// Meaningful only for values within the ranges Parse accepts. The saved string is rebuilt from the
// values rather than copied from the input, so it is the canonical form even if the input was
// written differently.
View ViewOf(const Expected& expected) {
  SimpleArchive archive;
  archive << kTag;
  archive << expected.clock;
  archive << expected.reset;
  archive << static_cast<int32_t>(expected.count_edge);
  archive << static_cast<int32_t>(expected.reset_polarity);
  archive << expected.prescaler;
  View view;
  view.saved = archive.GetString();
  view.clock = expected.clock;
  view.reset = expected.reset;
  view.count_edge = expected.count_edge;
  view.reset_polarity = expected.reset_polarity;
  view.prescaler = static_cast<int32_t>(expected.prescaler);
  view.channels = {{expected.clock, "Clock", true}, {expected.reset, "Reset", true}};
  return view;
}

// Collects the assertion messages of its lifetime.
class Asserts {
 public:
  Asserts()
      : previous_(host::SetAssertHandler(
            [this](const std::string& message) { messages_.push_back(message); })) {}
  ~Asserts() { host::SetAssertHandler(std::move(previous_)); }
  // Moving the vector out leaves it empty, so each call returns only what arrived since the last
  // one.
  std::vector<std::string> Take() { return std::move(messages_); }

 private:
  // Declared before `previous_` so that it already exists when the initializer of `previous_`
  // installs the handler.
  std::vector<std::string> messages_;
  host::AssertHandler previous_;
};

std::string Messages(const std::vector<std::string>& messages) {
  std::string text = std::to_string(messages.size()) + " assertions";
  for (const std::string& message : messages)
    text += " '" + message + "'";
  return text;
}

// Brings fresh settings into one of the starting states.
void Prepare(AnalyzerSettings& settings, const Widgets& widgets, uint64_t seed) {
  switch (seed % 4) {
    case 0:  // as constructed
      break;
    case 1:  // loaded from a string: falling edge, high level, prescaler 8
      settings.LoadSettingsString(
          ViewOf({Expected::kValid, Channel(3, 4), Channel(3, 5), 1, 1, 8}).saved.c_str());
      break;
    case 2:  // confirmed in the dialog
      widgets.clock->SetChannel(Channel(1, 0));
      widgets.reset->SetChannel(kUnassignedChannel);
      widgets.prescaler->SetInteger(1000);
      settings.ApplyInterfaceValues();
      break;
    // Here the widgets differ from the settings last applied, so a refused load must also leave
    // unconfirmed edits alone.
    case 3:  // widgets changed in the dialog, not confirmed
      widgets.clock->SetChannel(Channel(2, 7));
      widgets.count_edge->SetNumber(1);
      widgets.prescaler->SetInteger(5);
      break;
  }
}

}  // namespace

void LoadModule(const std::string& path) {
  // Later calls do nothing, whatever their path. If the constructor throws, the pointer stays null
  // and another call can try again.
  if (module == nullptr) module = new host::AnalyzerModule(path);
}

std::string CheckLoadSettings(const std::vector<std::string>& texts, uint64_t seed) {
  host::AnalyzerPtr analyzer = host::MakeAnalyzer(*module);
  if (analyzer == nullptr) return "the module created no analyzer";
  AnalyzerSettings* settings = host::AnalyzerDriver(*analyzer).GetSettings();
  if (settings == nullptr) return "the analyzer registered no settings";
  Widgets widgets;
  if (!WidgetsOf(*settings, widgets)) return "the settings do not offer the five widgets";

  Asserts asserts;
  Prepare(*settings, widgets, seed);
  // Drops whatever the preparation asserted, so that it is not charged to the first load.
  asserts.Take();

  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    const std::string which = "load " + std::to_string(i) + " of '" + text + "': ";
    // Taken anew for each text: after a valid first string, a refused second one must leave the
    // first one's values in place.
    const View before = Look(*settings, widgets);
    settings->LoadSettingsString(text.c_str());
    // Collected before the second look; an assertion raised by Look itself would turn up in the
    // next Take.
    const std::vector<std::string> messages = asserts.Take();
    const View after = Look(*settings, widgets);
    const Expected expected = Parse(text);

    if (expected.kind == Expected::kValid) {
      if (!messages.empty()) return which + "a valid string gave " + Messages(messages);
      const View wanted = ViewOf(expected);
      if (!(after == wanted))
        return which + "the settings show " + after.Describe() + " where the string says " +
               wanted.Describe();
      // The canonical string loads back to the same settings in a fresh analyzer.
      host::AnalyzerPtr copy = host::MakeAnalyzer(*module);
      AnalyzerSettings* copy_settings = host::AnalyzerDriver(*copy).GetSettings();
      Widgets copy_widgets;
      if (copy_settings == nullptr || !WidgetsOf(*copy_settings, copy_widgets))
        return which + "a second analyzer offers no settings";
      copy_settings->LoadSettingsString(after.saved.c_str());
      const View reloaded = Look(*copy_settings, copy_widgets);
      const std::vector<std::string> copy_messages = asserts.Take();
      if (!copy_messages.empty() || !(reloaded == after))
        return which + "the saved string loads back as " + reloaded.Describe() + " with " +
               Messages(copy_messages);
    } else {
      const char* message = expected.kind == Expected::kForeignString ? kForeign : kDamaged;
      // Exactly one assertion is accepted, so silence, a repeated message and the message of the
      // other kind are all faults.
      if (messages.size() != 1 || messages[0] != message)
        return which + "wanted the one assertion '" + message + "', got " + Messages(messages);
      if (!(after == before))
        return which + "a refused string changed the settings from " + before.Describe() + " to " +
               after.Describe();
    }
  }
  return "";
}

}  // namespace edgetally_fuzz
