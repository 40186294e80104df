#pragma once

#include <cstdint>

#include "AnalyzerSettingInterface.h"

// A choice among numbered entries, kept in the order they were added. The current number may be
// one that no entry carries (a value restored from elsewhere); hosts show it as such.
class ANALYZER_EXPORT AnalyzerSettingInterfaceNumberList : public AnalyzerSettingInterface {
 public:
  AnalyzerSettingInterfaceNumberList();
  ~AnalyzerSettingInterfaceNumberList() override;

  // Texts are copied; null reads as empty.
  void AddNumber(double number, const char* text, const char* tooltip);
  void ClearNumbers();

  void SetNumber(double number);
  double GetNumber() const;

  uint32_t GetListboxNumbersCount() const;
  // Entries by position, 0 <= index < GetListboxNumbersCount(); out of range gives 0 or "".
  double GetListboxNumber(uint32_t index) const;
  const char* GetListboxString(uint32_t index) const;
  const char* GetListboxTooltip(uint32_t index) const;

 private:
  struct Entries;
  Entries* entries_;
  double number_ = 0.0;
};
