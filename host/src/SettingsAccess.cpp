#include "host/SettingsAccess.h"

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

}  // namespace host
