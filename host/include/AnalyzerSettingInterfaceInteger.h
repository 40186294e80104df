#pragma once

#include <cstdint>

#include "AnalyzerSettingInterface.h"

// A whole number within [min, max]. The range starts as the full 32-bit signed range. The
// widget stores what it is given; checking a value against the range is the dialog's job. Every
// call is [host thread, between runs].
class ANALYZER_EXPORT AnalyzerSettingInterfaceInteger : public AnalyzerSettingInterface {
 public:
  // [host thread, between runs]
  AnalyzerSettingInterfaceInteger();
  ~AnalyzerSettingInterfaceInteger() override;

  // [host thread, between runs] The range the dialog allows.
  void SetMax(int32_t max);
  void SetMin(int32_t min);
  int32_t GetMax() const;
  int32_t GetMin() const;

  // [host thread, between runs] The value.
  void SetInteger(int32_t integer);
  int32_t GetInteger() const;

 private:
  int32_t min_ = INT32_MIN;
  int32_t max_ = INT32_MAX;
  int32_t value_ = 0;
};
