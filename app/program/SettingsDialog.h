#pragma once

#include <string>
#include <vector>

#include "AnalyzerSettingInterface.h"
#include "AnalyzerSettings.h"
#include "Channel.h"

// Plays the host's settings dialog on the command line: shows the analyzer's widgets in their
// order and sets their values from "TITLE=VALUE" texts, before the host confirms the dialog.
//
// Titles match with surrounding blanks trimmed, case-insensitively. Values: for a channel
// widget, a channel name (which wins over an index), its index, the unique tail of its scope path
// ("u_div.clk" for "top.u_div.clk"; the first of several that carry the same levels), or "none"
// where the widget allows none; for a list, an entry's text (case-insensitively) or its number; for
// an integer, a decimal number inside the widget's range.
class SettingsDialog {
 public:
  struct Input {
    std::string name;
    ::Channel channel;
    std::string path = "";  // the full scope path, "top.u_div.clk", when it says more than name
    int64_t source = -1;    // inputs of one source (not -1) carry the same levels
  };

  // inputs are the capture's channels, in declaration order; capture_name names the capture in
  // messages.
  SettingsDialog(AnalyzerSettings& settings, std::vector<Input> inputs, std::string capture_name);

  // Throws AppError (usage) naming the title, value or channel that does not fit.
  void Set(const std::string& assignment);

  // One line per widget, "TITLE = VALUE    (KIND: CHOICES)", then one per export option.
  std::string List() const;

  // A channel as the user knows it: its name in the capture, "none", or its device and index.
  std::string Describe(const ::Channel& channel) const;
  // The input that `value` names, by the rules of Set() for a channel widget; `where` begins
  // the message of the AppError (usage) thrown when it names none or several.
  ::Channel Resolve(const std::string& where, const std::string& value) const;
  // Whether the capture holds the channel.
  bool Holds(const ::Channel& channel) const;
  // The title of the first channel widget that needs a channel and has none; "" when none lacks
  // one.
  std::string UnsetChannel() const;

  // For each input, the shortest value that selects it: the fewest last words of its scope path
  // that select it by the rules of Set(), or its name when no tail does.
  static std::vector<std::string> Selectors(const std::vector<Input>& inputs);

 private:
  AnalyzerSettingInterface* Find(const std::string& title) const;
  ::Channel ResolveChannel(const std::string& assignment, const std::string& title,
                           const std::string& value, bool none_allowed) const;
  // The capture's channel names, escaped, at most `most` of them and how many more.
  std::string InputNames(size_t most) const;

  AnalyzerSettings& settings_;
  std::vector<Input> inputs_;
  std::string capture_name_;
};
