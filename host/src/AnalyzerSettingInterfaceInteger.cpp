/*
 * Stores an integer setting and its bounds as three independent values, so the setters can be
 * called in any order.
 */
#include "AnalyzerSettingInterfaceInteger.h"

AnalyzerSettingInterfaceInteger::AnalyzerSettingInterfaceInteger()
    : AnalyzerSettingInterface(AnalyzerInterfaceType::Integer) {}

AnalyzerSettingInterfaceInteger::~AnalyzerSettingInterfaceInteger() = default;

void AnalyzerSettingInterfaceInteger::SetMax(int32_t max) {
  max_ = max;
}
void AnalyzerSettingInterfaceInteger::SetMin(int32_t min) {
  min_ = min;
}
int32_t AnalyzerSettingInterfaceInteger::GetMax() const {
  return max_;
}
int32_t AnalyzerSettingInterfaceInteger::GetMin() const {
  return min_;
}
// The value is kept as given, without comparing it to the bounds: with 1 and 8 set, 9 is stored as
// 9.
void AnalyzerSettingInterfaceInteger::SetInteger(int32_t integer) {
  value_ = integer;
}
int32_t AnalyzerSettingInterfaceInteger::GetInteger() const {
  return value_;
}
