/*
 * Holds the type, title and tooltip of a setting in a heap-allocated Impl that the constructor
 * creates and the destructor frees. The type is fixed at construction.
 */
#include "AnalyzerSettingInterface.h"

#include <new>
#include <string>

#include "TextOrEmpty.h"

struct AnalyzerSettingInterface::Impl {
  AnalyzerInterfaceType type;
  std::string title;
  std::string tooltip;
};

AnalyzerSettingInterface::AnalyzerSettingInterface(AnalyzerInterfaceType type)
    : impl_(new Impl{type, {}, {}}) {}

AnalyzerSettingInterface::~AnalyzerSettingInterface() {
  delete impl_;
}

// Defined out of line together with operator delete, so a setting is allocated and freed through
// the same global pair.
void* AnalyzerSettingInterface::operator new(std::size_t size) {
  return ::operator new(size);
}

void AnalyzerSettingInterface::operator delete(void* pointer) {
  ::operator delete(pointer);
}

void AnalyzerSettingInterface::SetTitleAndTooltip(const char* title, const char* tooltip) {
  impl_->title = host_detail::TextOrEmpty(title);
  impl_->tooltip = host_detail::TextOrEmpty(tooltip);
}

// The pointer is valid until the next SetTitleAndTooltip or the setting's destruction.
const char* AnalyzerSettingInterface::GetTitle() const {
  return impl_->title.c_str();
}
const char* AnalyzerSettingInterface::GetToolTip() const {
  return impl_->tooltip.c_str();
}
AnalyzerInterfaceType AnalyzerSettingInterface::GetType() const {
  return impl_->type;
}
