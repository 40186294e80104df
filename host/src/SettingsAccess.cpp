/*
 * Hands the host copies of a settings object's lists and error text, so later changes there don't
 * show in them, though the interface pointers still lead to the settings' own objects.
 */
#include "host/SettingsAccess.h"

#include "AssertDispatch.h"
#include "HostAccess.h"
#include "SettingsImpl.h"

namespace host {

std::vector<AnalyzerSettingInterface*> GetInterfaces(const AnalyzerSettings& settings) {
  return HostAccess::Of(settings).interfaces;
}

std::vector<ExportOption> GetExportOptions(const AnalyzerSettings& settings) {
  return HostAccess::Of(settings).export_options;
}

std::vector<ChannelEntry> GetChannels(const AnalyzerSettings& settings) {
  return HostAccess::Of(settings).channels;
}

std::string GetErrorText(const AnalyzerSettings& settings) {
  return HostAccess::Of(settings).error_text;
}

std::vector<std::string> LoadSettings(AnalyzerSettings& settings, const std::string& text) {
  // Stands before the load, to be in place while it runs.
  host_detail::AssertCollector reported;
  settings.LoadSettingsString(text.c_str());
  return reported.Take();
}

}  // namespace host
