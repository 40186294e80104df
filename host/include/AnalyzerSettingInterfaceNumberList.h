#pragma once

#include <cstdint>

#include "AnalyzerSettingInterface.h"

// A choice among numbered entries, kept in the order they were added. The current number may be
// one that no entry carries (a value restored from elsewhere); hosts show it as such. Every call
// is [host thread, between runs].
class ANALYZER_EXPORT AnalyzerSettingInterfaceNumberList : public AnalyzerSettingInterface {
 public:
  // [host thread, between runs]
  AnalyzerSettingInterfaceNumberList();
  ~AnalyzerSettingInterfaceNumberList() override;

  // [host thread, between runs] Adds an entry, or removes them all. Texts are copied; null reads as
  // empty.
  void AddNumber(double number, const char* text, const char* tooltip);
  void ClearNumbers();

  // [host thread, between runs] The current number.
  void SetNumber(double number);
  double GetNumber() const;

  // [host thread, between runs] The number of entries, and the entries by position,
  // 0 <= index < GetListboxNumbersCount(); out of range gives 0 or "".
  uint32_t GetListboxNumbersCount() const;
  double GetListboxNumber(uint32_t index) const;
  const char* GetListboxString(uint32_t index) const;
  const char* GetListboxTooltip(uint32_t index) const;

 private:
  struct Entries;
  Entries* entries_;
  double number_ = 0.0;
};
