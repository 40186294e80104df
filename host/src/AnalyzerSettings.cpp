/*
 * Keeps what an analyzer declares about its settings: interfaces, export options with their
 * extensions, channels, an error text and a returned string. Everything lands in one Impl that
 * lives from the constructor to the destructor, and entries are appended in call order. AddChannel
 * does not look for duplicates, so declaring a new set of channels takes a ClearChannels first.
 */
#include "AnalyzerSettings.h"

#include "SettingsImpl.h"
#include "TextOrEmpty.h"

AnalyzerSettings::AnalyzerSettings() : impl_(new Impl) {}
AnalyzerSettings::~AnalyzerSettings() {
  delete impl_;
}

void AnalyzerSettings::AddInterface(AnalyzerSettingInterface* analyzer_setting_interface) {
  if (analyzer_setting_interface != nullptr)
    impl_->interfaces.push_back(analyzer_setting_interface);
}

void AnalyzerSettings::AddExportOption(uint32_t user_id, const char* menu_text) {
  host::ExportOption option;
  option.id = user_id;
  option.text = host_detail::TextOrEmpty(menu_text);
  impl_->export_options.push_back(std::move(option));
}

// The first option with this id takes the extension, so repeated calls gather several under one
// option.
void AnalyzerSettings::AddExportExtension(uint32_t user_id, const char* extension_description,
                                          const char* extension) {
  for (host::ExportOption& option : impl_->export_options) {
    if (option.id == user_id) {
      option.extensions.push_back(
          {host_detail::TextOrEmpty(extension_description), host_detail::TextOrEmpty(extension)});
      return;
    }
  }
  // An extension for an option not (yet) added starts that option with no text.
  host::ExportOption option;
  option.id = user_id;
  option.extensions.push_back(
      {host_detail::TextOrEmpty(extension_description), host_detail::TextOrEmpty(extension)});
  impl_->export_options.push_back(std::move(option));
}

void AnalyzerSettings::ClearChannels() {
  impl_->channels.clear();
}

void AnalyzerSettings::AddChannel(const Channel& channel, const char* channel_label, bool is_used) {
  impl_->channels.push_back({channel, host_detail::TextOrEmpty(channel_label), is_used});
}

void AnalyzerSettings::SetErrorText(const char* error_text) {
  impl_->error_text = host_detail::TextOrEmpty(error_text);
}

// The result points into the settings' own string, so it holds only until the next call or the
// object's end.
const char* AnalyzerSettings::SetReturnString(const char* return_string) {
  impl_->return_string = host_detail::TextOrEmpty(return_string);
  return impl_->return_string.c_str();
}
