/*
 * Writes an analyzer and its settings as one line of text. Make walks the settings in the order
 * the host lists them, chooses by each one's type how its value is worded, and joins the items
 * with the separator. The text is not escaped for XML here.
 */
#include "SvgTitle.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "AnalyzerSettingInterface.h"
#include "AnalyzerSettingInterfaceChannel.h"
#include "AnalyzerSettingInterfaceInteger.h"
#include "AnalyzerSettingInterfaceNumberList.h"
#include "SvgText.h"
#include "host/SettingsAccess.h"

namespace {

std::string ChannelText(const Channel& channel, const host::CaptureData& capture) {
  // Tested before the lookup, so that an unassigned channel reads "none" and not as a channel the
  // capture lacks.
  if (channel == kUnassignedChannel) return "none";
  const std::ptrdiff_t index = capture.FindChannel(channel);
  if (index >= 0) return capture.GetName(static_cast<size_t>(index));
  return "channel " + std::to_string(channel.channel_index) + " of device " +
         std::to_string(channel.device_id);
}

std::string NumberText(double number) {
  // Below 1e15 the cast fits long long and whole doubles are exact: 9600.0 gives "9600", while 0.5
  // gives "0.500000".
  if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 1e15) {
    return std::to_string(static_cast<long long>(number));
  }
  return std::to_string(number);
}

std::string ListText(const AnalyzerSettingInterfaceNumberList& list) {
  const double number = list.GetNumber();
  for (uint32_t i = 0; i < list.GetListboxNumbersCount(); ++i) {
    // The first entry equal to the number gives the text; with no match the number itself is
    // shown.
    if (list.GetListboxNumber(i) == number) return list.GetListboxString(i);
  }
  return NumberText(number);
}

std::string CleanTitle(std::string title) {
  // Make adds its own ": ", so a title such as "Mode: " is cut to "Mode" first.
  while (!title.empty() && (title.back() == ' ' || title.back() == ':'))
    title.pop_back();
  return title;
}

}  // namespace

std::string SvgTitle::Make(const std::string& analyzer_name, const AnalyzerSettings& settings,
                           const host::CaptureData& capture) {
  std::string line = analyzer_name;
  for (const AnalyzerSettingInterface* widget : host::GetInterfaces(settings)) {
    // Stays empty for a type the switch does not handle; the title is still written.
    std::string value;
    switch (widget->GetType()) {
      case AnalyzerInterfaceType::Channel:
        // The static casts are unchecked and rely on GetType matching the widget's class.
        value = ChannelText(
            static_cast<const AnalyzerSettingInterfaceChannel*>(widget)->GetChannel(), capture);
        break;
      case AnalyzerInterfaceType::NumberList:
        value = ListText(*static_cast<const AnalyzerSettingInterfaceNumberList*>(widget));
        break;
      case AnalyzerInterfaceType::Integer:
        value = std::to_string(
            static_cast<const AnalyzerSettingInterfaceInteger*>(widget)->GetInteger());
        break;
    }
    line += SvgText::kSeparator;
    line += CleanTitle(widget->GetTitle()) + ": " + value;
  }
  return line;
}
