#pragma once

#include "AnalyzerSettingInterface.h"
#include "Channel.h"

// A choice of one input of the device, or none where allowed. Starts at kUnassignedChannel
// with "none" not allowed.
class ANALYZER_EXPORT AnalyzerSettingInterfaceChannel : public AnalyzerSettingInterface {
 public:
  AnalyzerSettingInterfaceChannel();
  ~AnalyzerSettingInterfaceChannel() override;

  void SetChannel(const Channel& channel);
  // kUnassignedChannel when no input is chosen.
  Channel GetChannel() const;

  void SetSelectionOfNoneIsAllowed(bool is_allowed);
  bool GetSelectionOfNoneIsAllowed() const;

 private:
  Channel channel_;
  bool none_allowed_ = false;
};
