#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AnalyzerExport.h"
#include "AnalyzerSettings.h"

namespace host {

// What a settings object offers the host's dialog and export menu. Read on the settings' thread.

struct ExportExtension {
  std::string description;
  std::string extension;
};

struct ExportOption {
  uint32_t id = 0;
  std::string text;
  std::vector<ExportExtension> extensions;
};

struct ChannelEntry {
  Channel channel;
  std::string label;
  bool in_use = false;
};

// The registered widgets in dialog order. The settings own them.
ANALYZER_EXPORT std::vector<AnalyzerSettingInterface*> GetInterfaces(
    const AnalyzerSettings& settings);
ANALYZER_EXPORT std::vector<ExportOption> GetExportOptions(const AnalyzerSettings& settings);
ANALYZER_EXPORT std::vector<ChannelEntry> GetChannels(const AnalyzerSettings& settings);
// The text of the last SetErrorText(), "" if none.
ANALYZER_EXPORT std::string GetErrorText(const AnalyzerSettings& settings);

// Hands `text` to the analyzer's LoadSettingsString on the calling thread and returns what the
// analyzer reported through AnalyzerHelpers::Assert meanwhile (a string that is not its own, a
// damaged one), in order; empty when it took the string without complaint. These messages do not
// reach the assert handler.
ANALYZER_EXPORT std::vector<std::string> LoadSettings(AnalyzerSettings& settings,
                                                      const std::string& text);

}  // namespace host
