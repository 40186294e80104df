#pragma once

#include "AnalyzerSettingInterface.h"
#include "Channel.h"

// A choice of one input of the device, or none where allowed. Starts at kUnassignedChannel
// with "none" not allowed. Every call is [host thread, between runs].
class ANALYZER_EXPORT AnalyzerSettingInterfaceChannel : public AnalyzerSettingInterface {
 public:
  // [host thread, between runs]
  AnalyzerSettingInterfaceChannel();
  ~AnalyzerSettingInterfaceChannel() override;

  // [host thread, between runs] The chosen input; kUnassignedChannel when none is chosen.
  void SetChannel(const Channel& channel);
  Channel GetChannel() const;

  // [host thread, between runs] Whether the dialog offers "none".
  void SetSelectionOfNoneIsAllowed(bool is_allowed);
  bool GetSelectionOfNoneIsAllowed() const;

 private:
  Channel channel_;
  bool none_allowed_ = false;
};
