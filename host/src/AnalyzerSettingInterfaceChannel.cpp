/*
 * Stores the selected channel and whether selecting none is allowed; SetChannel does not consult
 * that flag, so the two can be set in either order and the caller applies the rule.
 */
#include "AnalyzerSettingInterfaceChannel.h"

AnalyzerSettingInterfaceChannel::AnalyzerSettingInterfaceChannel()
    : AnalyzerSettingInterface(AnalyzerInterfaceType::Channel) {}

AnalyzerSettingInterfaceChannel::~AnalyzerSettingInterfaceChannel() = default;

void AnalyzerSettingInterfaceChannel::SetChannel(const Channel& channel) {
  channel_ = channel;
}
Channel AnalyzerSettingInterfaceChannel::GetChannel() const {
  return channel_;
}

void AnalyzerSettingInterfaceChannel::SetSelectionOfNoneIsAllowed(bool is_allowed) {
  none_allowed_ = is_allowed;
}

bool AnalyzerSettingInterfaceChannel::GetSelectionOfNoneIsAllowed() const {
  return none_allowed_;
}
