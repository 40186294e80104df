/*
 * Turns "TITLE=VALUE" texts into values on an analyzer's setting widgets, and prints those widgets
 * with their choices. An assignment is split and its title looked up among the widgets, then the
 * widget's type decides how the value is read; channel values go through one chain of rules, tried
 * from exact name to case-insensitive name. The selector table repeats the exact rules of that
 * chain, so a change to their order or meaning has to be made in both places. The inputs are fixed
 * at construction, and a channel's position among them is the index a user may type.
 */
#include "SettingsDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "AnalyzerSettingInterfaceChannel.h"
#include "AnalyzerSettingInterfaceInteger.h"
#include "AnalyzerSettingInterfaceNumberList.h"
#include "AppError.h"
#include "ShownText.h"
#include "TextBlanks.h"
#include "TextCase.h"
#include "TextNumbers.h"
#include "host/SettingsAccess.h"

namespace {

// Channel names a message lists before it says how many more there are; --list-settings shows
// more, but a capture of thousands of signals still makes one readable line.
constexpr size_t kNamesInMessages = 8;
constexpr size_t kNamesInListing = 32;

// A list entry's number as the user types it: "1", "2.5".
std::string NumberText(double number) {
  // Fifteen significant digits keep 0.1 as "0.1" rather than "0.10000000000000001", and a whole
  // value such as 8.0 comes out as "8".
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", number);
  return text;
}

bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text has to be consumed, so "8x" is refused, and so are "inf" and "nan", which
  // strtod accepts. The output is written only on success.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

const char* KindName(AnalyzerInterfaceType type) {
  switch (type) {
    case AnalyzerInterfaceType::Channel:
      return "channel";
    case AnalyzerInterfaceType::NumberList:
      return "list";
    case AnalyzerInterfaceType::Integer:
      return "integer";
  }
  // Reached for a widget type that has no case above; List() still prints a line for such a
  // widget.
  return "setting";
}

}  // namespace

// The settings are held by reference and have to outlive this object, while the inputs and the
// name are moved in and owned.
SettingsDialog::SettingsDialog(AnalyzerSettings& settings, std::vector<Input> inputs,
                               std::string capture_name)
    : settings_(settings), inputs_(std::move(inputs)), capture_name_(std::move(capture_name)) {}

AnalyzerSettingInterface* SettingsDialog::Find(const std::string& title) const {
  // The widget's title is trimmed here but the argument is not, so callers pass a trimmed title.
  // When two widgets share a title, the first in the host's order is the one that can be set.
  for (AnalyzerSettingInterface* widget : host::GetInterfaces(settings_)) {
    if (TextCase::SameIgnoringCase(TextBlanks::Trimmed(widget->GetTitle()), title)) return widget;
  }
  return nullptr;
}

void SettingsDialog::Set(const std::string& assignment) {
  // The first '=' splits the text, so a value may contain further ones but a title may not:
  // "A=b=c" sets "A" to "b=c".
  const size_t equals = assignment.find('=');
  const std::string where = "--set \"" + ShownText::Plain(assignment) + "\": ";
  if (equals == std::string::npos) throw AppError::Usage(where + "expected TITLE=VALUE");
  const std::string title = TextBlanks::Trimmed(assignment.substr(0, equals));
  const std::string value = TextBlanks::Trimmed(assignment.substr(equals + 1));

  AnalyzerSettingInterface* widget = Find(title);
  if (widget == nullptr) {
    throw AppError::Usage(where + "no setting titled '" + ShownText::Plain(title) +
                          "' (see --list-settings)");
  }
  const std::string shown_title = TextBlanks::Trimmed(widget->GetTitle());

  // Each case returns once the widget is set or throws, so the code after the switch is reached
  // only by types without a case.
  switch (widget->GetType()) {
    case AnalyzerInterfaceType::Channel: {
      auto* channel_widget = static_cast<AnalyzerSettingInterfaceChannel*>(widget);
      channel_widget->SetChannel(
          ResolveChannel(where, shown_title, value, channel_widget->GetSelectionOfNoneIsAllowed()));
      return;
    }
    case AnalyzerInterfaceType::NumberList: {
      auto* list = static_cast<AnalyzerSettingInterfaceNumberList*>(widget);
      const uint32_t count = list->GetListboxNumbersCount();
      // Entry texts are tried before numbers. If an entry reads "1" but stands for 0, typing "1"
      // selects that entry and not another one whose number is 1.
      for (uint32_t i = 0; i < count; ++i) {
        if (TextCase::SameIgnoringCase(list->GetListboxString(i), value)) {
          list->SetNumber(list->GetListboxNumber(i));
          return;
        }
      }
      double number = 0;
      if (ParseNumber(value, number)) {
        for (uint32_t i = 0; i < count; ++i) {
          // Exact comparison is enough because the entry's own number is what the user copies, and
          // other spellings of it parse to the same double: "2.50" finds 2.5.
          if (list->GetListboxNumber(i) == number) {
            list->SetNumber(number);
            return;
          }
        }
      }
      std::string entries;
      for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) entries += ", ";
        entries += std::string(list->GetListboxString(i)) + " (" +
                   NumberText(list->GetListboxNumber(i)) + ")";
      }
      throw AppError::Usage(where + "'" + shown_title + "' has no entry '" +
                            ShownText::Plain(value) + "' (choose " + entries + ")");
    }
    case AnalyzerInterfaceType::Integer: {
      auto* integer = static_cast<AnalyzerSettingInterfaceInteger*>(widget);
      int64_t number = 0;
      // The range is checked in 64 bits, before the cast below: 4294967297 is refused here, where
      // narrowing it first would have turned it into 1.
      if (!TextNumbers::ParseSigned(value, number) || number < integer->GetMin() ||
          number > integer->GetMax()) {
        throw AppError::Usage(where + "'" + shown_title + "' takes a whole number from " +
                              std::to_string(integer->GetMin()) + " to " +
                              std::to_string(integer->GetMax()) + ", not '" +
                              ShownText::Plain(value) + "'");
      }
      integer->SetInteger(static_cast<int32_t>(number));
      return;
    }
  }
  throw AppError::Usage(where + "'" + shown_title + "' is a kind of setting this host cannot set");
}

::Channel SettingsDialog::Resolve(const std::string& where, const std::string& value) const {
  // There is no widget here, so the value stands in for the title, which is used only in the
  // message that a channel is needed; "none" is not accepted as a choice.
  return ResolveChannel(where, value, value, false);
}

::Channel SettingsDialog::ResolveChannel(const std::string& where, const std::string& title,
                                         const std::string& value, bool none_allowed) const {
  // Where none is allowed, the word wins over a channel of that name. Where it is not, the search
  // goes on, so a channel really called "none" can still be chosen.
  if (TextCase::SameIgnoringCase(value, "none")) {
    if (none_allowed) return kUnassignedChannel;
  }
  // An exact name comes before an index: with a channel named "2", the value "2" means that
  // channel and not the third input.
  for (const Input& input : inputs_) {
    if (input.name == value) return input.channel;
  }
  int64_t index = 0;
  // Only a bare index below the number of inputs counts. With three inputs "2" is the last one,
  // while "3", "+1" and "-0" go on to be tried as path tails.
  if (TextNumbers::ParseSigned(value, index) && value[0] != '+' && value[0] != '-' && index >= 0 &&
      static_cast<uint64_t>(index) < inputs_.size()) {
    return inputs_[static_cast<size_t>(index)].channel;
  }
  // The scope path or its tail, whole words of it: "top.u_div.clk", "u_div.clk" or "clk".
  std::vector<const Input*> tails;
  for (const Input& input : inputs_) {
    const std::string& path = input.path.empty() ? input.name : input.path;
    // The character before the match has to be a dot, so only whole words count. For
    // "top.u_div.clk" the value "div.clk" matches the last 7 of 13 characters, but '_' stands
    // before them and it is no tail. The strict size test comes first and keeps the subtractions
    // from wrapping.
    const bool tail = path.size() > value.size() &&
                      path.compare(path.size() - value.size(), value.size(), value) == 0 &&
                      path[path.size() - value.size() - 1] == '.';
    if (tail || path == value) tails.push_back(&input);
  }
  // One signal declared in several scopes (a simulator's top and its instance) is one choice.
  const bool one_source = std::all_of(tails.begin(), tails.end(), [&](const Input* input) {
    // A negative source means nothing is known about shared levels, so two such inputs are never
    // taken for one signal.
    return input->source >= 0 && input->source == tails.front()->source;
  });
  // The emptiness test is needed because all_of is true for an empty list, and front() would then
  // have no element.
  if (!tails.empty() && (tails.size() == 1 || one_source)) return tails.front()->channel;
  if (tails.size() > 1) {
    std::string candidates;
    // Ten candidates are spelled out and the rest counted: 14 matches give ten names and "and 4
    // more".
    for (size_t i = 0; i < tails.size() && i < 10; ++i)
      candidates += (i == 0 ? "" : ", ") + tails[i]->name;
    if (tails.size() > 10) candidates += " and " + std::to_string(tails.size() - 10) + " more";
    throw AppError::Usage(where + "'" + value + "' names several channels in " + capture_name_ +
                          ": " + candidates + " (give more of the scope path)");
  }
  // Ignoring case is the last resort, and applies to names only, not to path tails. It has to be
  // unambiguous: with "CLK" and "clk" both present, "Clk" selects neither and ends in an error.
  const Input* folded = nullptr;
  size_t folded_count = 0;
  for (const Input& input : inputs_) {
    if (TextCase::SameIgnoringCase(input.name, value)) {
      folded = &input;
      ++folded_count;
    }
  }
  if (folded_count == 1) return folded->channel;
  // Only a widget that refuses none gets here with this word, after no channel of that name was
  // found.
  if (TextCase::SameIgnoringCase(value, "none"))
    throw AppError::Usage(where + "'" + title + "' needs a channel");
  if (inputs_.empty()) {
    throw AppError::Usage(where + "no channel '" + ShownText::Plain(value) +
                          "': there is no capture to choose channels from");
  }
  throw AppError::Usage(where + "no channel '" + ShownText::Plain(value) + "' in " + capture_name_ +
                        " (channels: " + InputNames(kNamesInMessages) + ")");
}

std::string SettingsDialog::InputNames(size_t most) const {
  std::vector<std::string> names;
  names.reserve(inputs_.size());
  for (const Input& input : inputs_)
    names.push_back(input.name);
  return ShownText::List(names, most);
}

bool SettingsDialog::Holds(const ::Channel& channel) const {
  for (const Input& input : inputs_) {
    if (input.channel == channel) return true;
  }
  return false;
}

std::string SettingsDialog::UnsetChannel() const {
  for (AnalyzerSettingInterface* widget : host::GetInterfaces(settings_)) {
    if (widget->GetType() != AnalyzerInterfaceType::Channel) continue;
    auto* channel_widget = static_cast<AnalyzerSettingInterfaceChannel*>(widget);
    // Both conditions matter: a widget that allows none is complete without a channel.
    if (!channel_widget->GetSelectionOfNoneIsAllowed() &&
        channel_widget->GetChannel() == kUnassignedChannel)
      return TextBlanks::Trimmed(widget->GetTitle());
  }
  return "";
}

std::vector<std::string> SettingsDialog::Selectors(const std::vector<Input>& inputs) {
  // ResolveChannel's rules in their order, each tail looked up once in a table: a dump of
  // thousands of signals must not cost a pass over all of them per tail.
  const auto path_of = [&](size_t i) -> std::string_view {
    // Both arms are strings inside the inputs, so the view points at the caller's data and no
    // temporary is made. The tables below keep such views as keys and rely on the inputs staying
    // unchanged during the call.
    return inputs[i].path.empty() ? inputs[i].name : inputs[i].path;
  };
  // Tails shortest first: the words after each dot from the last one, then the whole path.
  const auto for_each_tail = [](std::string_view path, const auto& visit) {
    // For "top.u_div.clk" the dots are found at 9 and then 3, giving "clk" and "u_div.clk"; the
    // whole path follows after the loop. The visitor returns true to stop. The loop test keeps dot
    // - 1 from wrapping when a path starts with a dot, and a trailing dot yields no empty tail.
    for (size_t dot = path.size(); dot != 0;) {
      dot = path.rfind('.', dot - 1);
      if (dot == std::string_view::npos) break;
      if (dot + 1 < path.size() && visit(path.substr(dot + 1))) return;
    }
    if (!path.empty()) visit(path);
  };
  std::unordered_map<std::string_view, size_t> names;
  names.reserve(inputs.size());
  // emplace leaves an existing key alone, so a repeated name stays with its first input, just as
  // the linear search in ResolveChannel() finds it.
  for (size_t i = 0; i < inputs.size(); ++i)
    names.emplace(inputs[i].name, i);
  struct Tail {
    size_t first;      // the first input whose path ends in it
    size_t count = 0;  // how many do
    bool one_source;   // whether they all carry the first one's levels
  };
  std::unordered_map<std::string_view, Tail> tails;
  tails.reserve(inputs.size() * 4);
  for (size_t i = 0; i < inputs.size(); ++i) {
    for_each_tail(path_of(i), [&](std::string_view tail) {
      // The count starts at 0 and is raised for the first input too. Later inputs are compared
      // with the first one's source, so a single mismatch or negative source makes the tail
      // ambiguous for good.
      const auto [it, fresh] = tails.try_emplace(tail, Tail{i, 0, true});
      ++it->second.count;
      if (!fresh && (inputs[i].source < 0 || inputs[i].source != inputs[it->second.first].source))
        it->second.one_source = false;
      return false;
    });
  }
  constexpr size_t kNoInput = SIZE_MAX;
  // Returns the index of the input a value would select, or kNoInput. The case-insensitive step is
  // left out, so a value that works only through it counts as selecting nothing here.
  const auto selected_by = [&](std::string_view value) {
    // Set() trims the value and reads "none" as no channel where that is allowed.
    if (value != TextBlanks::Trimmed(std::string(value)) ||
        TextCase::SameIgnoringCase(value, "none"))
      return kNoInput;
    // Names and indexes are asked before tails, so a tail equal to another input's name is not
    // offered for this one.
    if (const auto named = names.find(value); named != names.end()) return named->second;
    int64_t index = 0;
    if (TextNumbers::ParseSigned(value, index) && value[0] != '+' && value[0] != '-' &&
        index >= 0 && static_cast<uint64_t>(index) < inputs.size())
      return static_cast<size_t>(index);
    const auto tail = tails.find(value);
    if (tail == tails.end()) return kNoInput;
    return tail->second.count == 1 || tail->second.one_source ? tail->second.first : kNoInput;
  };
  std::vector<std::string> selectors(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    for_each_tail(path_of(i), [&](std::string_view tail) {
      // With "top.a.clk" and "top.b.clk" of different sources and other names, "clk" selects
      // neither, so the walk goes on and settles on "a.clk" and "b.clk".
      if (selected_by(tail) != i) return false;
      selectors[i] = std::string(tail);
      return true;
    });
    // No tail selected this input, for instance because it shares its path and source with an
    // earlier one. Its name is used if that leads back to it, else its index.
    if (selectors[i].empty())
      selectors[i] = selected_by(inputs[i].name) == i ? inputs[i].name : std::to_string(i);
  }
  return selectors;
}

std::string SettingsDialog::Describe(const ::Channel& channel) const {
  // Tested before the inputs, so an unassigned widget reads "none" whatever the capture holds.
  if (channel == kUnassignedChannel) return "none";
  for (const Input& input : inputs_) {
    if (input.channel == channel) return ShownText::Plain(input.name);
  }
  // A widget may hold a channel that is not among the inputs. The remark about the capture is
  // added only when there are inputs to compare with.
  return "device " + std::to_string(channel.device_id) + " channel " +
         std::to_string(channel.channel_index) +
         (inputs_.empty() ? std::string() : " (not in " + capture_name_ + ")");
}

std::string SettingsDialog::List() const {
  std::string text;
  for (AnalyzerSettingInterface* widget : host::GetInterfaces(settings_)) {
    const std::string title = TextBlanks::Trimmed(widget->GetTitle());
    std::string value;
    std::string choices;
    switch (widget->GetType()) {
      case AnalyzerInterfaceType::Channel: {
        auto* channel_widget = static_cast<AnalyzerSettingInterfaceChannel*>(widget);
        value = Describe(channel_widget->GetChannel());
        choices = inputs_.empty() ? "a channel of the capture" : InputNames(kNamesInListing);
        if (channel_widget->GetSelectionOfNoneIsAllowed()) choices += ", or none";
        break;
      }
      case AnalyzerInterfaceType::NumberList: {
        auto* list = static_cast<AnalyzerSettingInterfaceNumberList*>(widget);
        const double number = list->GetNumber();
        // This text stands unless an entry's number equals the current one, in which case the
        // entry's text replaces it.
        value = NumberText(number) + " (no entry)";
        for (uint32_t i = 0; i < list->GetListboxNumbersCount(); ++i) {
          if (i > 0) choices += ", ";
          choices += std::string(list->GetListboxString(i)) + " (" +
                     NumberText(list->GetListboxNumber(i)) + ")";
          if (list->GetListboxNumber(i) == number) value = list->GetListboxString(i);
        }
        break;
      }
      case AnalyzerInterfaceType::Integer: {
        auto* integer = static_cast<AnalyzerSettingInterfaceInteger*>(widget);
        value = std::to_string(integer->GetInteger());
        choices = "from " + std::to_string(integer->GetMin()) + " to " +
                  std::to_string(integer->GetMax());
        break;
      }
    }
    text += title + " = " + value + "    (" + KindName(widget->GetType()) + ": " + choices + ")\n";
  }
  for (const host::ExportOption& option : host::GetExportOptions(settings_)) {
    text += "export option " + std::to_string(option.id) + ": " + option.text;
    std::string extensions;
    for (const host::ExportExtension& extension : option.extensions) {
      if (!extensions.empty()) extensions += ", ";
      extensions += "." + extension.extension + " " + extension.description;
    }
    if (!extensions.empty()) text += " (" + extensions + ")";
    text += "\n";
  }
  return text;
}
