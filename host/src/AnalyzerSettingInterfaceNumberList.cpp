/*
 * Keeps a list of numbers, each with a text and a tooltip, beside one selected number. The entries
 * live in a heap object owned by the setting and are read by index, in the order AddNumber
 * appended them.
 */
#include "AnalyzerSettingInterfaceNumberList.h"

#include <string>
#include <vector>

#include "TextOrEmpty.h"

struct AnalyzerSettingInterfaceNumberList::Entries {
  struct Entry {
    double number;
    std::string text;
    std::string tooltip;
  };
  std::vector<Entry> list;
};

AnalyzerSettingInterfaceNumberList::AnalyzerSettingInterfaceNumberList()
    : AnalyzerSettingInterface(AnalyzerInterfaceType::NumberList), entries_(new Entries) {}

AnalyzerSettingInterfaceNumberList::~AnalyzerSettingInterfaceNumberList() {
  delete entries_;
}

// Duplicates are not merged: adding 8 twice gives two entries.
void AnalyzerSettingInterfaceNumberList::AddNumber(double number, const char* text,
                                                   const char* tooltip) {
  entries_->list.push_back(
      {number, host_detail::TextOrEmpty(text), host_detail::TextOrEmpty(tooltip)});
}

// The selected number stays as it was.
void AnalyzerSettingInterfaceNumberList::ClearNumbers() {
  entries_->list.clear();
}

// The number is not looked up in the list, so it may be set before the entries are added.
void AnalyzerSettingInterfaceNumberList::SetNumber(double number) {
  number_ = number;
}
double AnalyzerSettingInterfaceNumberList::GetNumber() const {
  return number_;
}

uint32_t AnalyzerSettingInterfaceNumberList::GetListboxNumbersCount() const {
  return static_cast<uint32_t>(entries_->list.size());
}

// An index past the end gives 0.0, which a real entry may also hold; GetListboxNumbersCount tells
// them apart.
double AnalyzerSettingInterfaceNumberList::GetListboxNumber(uint32_t index) const {
  return index < entries_->list.size() ? entries_->list[index].number : 0.0;
}

// An entry's pointer is good only until the list is next changed, since adding may move the
// strings.
const char* AnalyzerSettingInterfaceNumberList::GetListboxString(uint32_t index) const {
  return index < entries_->list.size() ? entries_->list[index].text.c_str() : "";
}

const char* AnalyzerSettingInterfaceNumberList::GetListboxTooltip(uint32_t index) const {
  return index < entries_->list.size() ? entries_->list[index].tooltip.c_str() : "";
}
