/*
 * Keeps the state of one settings object, from which the getters in SettingsAccess.cpp copy lists
 * and error text.
 */
#pragma once

#include <string>
#include <vector>

#include "AnalyzerSettings.h"
#include "host/SettingsAccess.h"

struct AnalyzerSettings::Impl {
  std::vector<AnalyzerSettingInterface*> interfaces;  // borrowed: the settings own them
  std::vector<host::ExportOption> export_options;
  std::vector<host::ChannelEntry> channels;
  std::string error_text;
  std::string return_string;
};
