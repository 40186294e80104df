#pragma once

#include <cstdint>

#include "AnalyzerExport.h"
#include "AnalyzerSettingInterface.h"
#include "Channel.h"

// Base of an analyzer's settings: the widgets the host shows, the export choices, the channels the
// analyzer uses, and the settings string the host keeps.
//
// Every call is [host thread, between runs] (the tags are explained in Analyzer.h): the thread
// that drives the settings, the host's user-interface thread; never while a run of the analyzer
// is going on, since the worker reads the settings without a lock.
class ANALYZER_EXPORT AnalyzerSettings {
 public:
  struct Impl;  // the host library's own state, opaque to analyzers

  // [host thread, between runs] Made in the analyzer's constructor, destroyed in its destructor.
  AnalyzerSettings();
  virtual ~AnalyzerSettings();

  // [host thread, between runs] Called when the user confirms the dialog: copy the widgets' values
  // into the settings, or refuse with SetErrorText() and return false.
  virtual bool ApplyInterfaceValues() = 0;
  // [host thread, between runs] Restores the settings, and the widgets, from a string
  // SaveSettingsString() produced.
  virtual void LoadSettingsString(const char* settings) = 0;
  // [host thread, between runs] The settings as one string; return what SetReturnString() gave
  // back.
  virtual const char* SaveSettingsString() = 0;

  // [host thread, between runs] Registers a widget for the dialog, in display order. The settings
  // keep ownership; the host holds the pointer while the settings live. Null is ignored.
  void AddInterface(AnalyzerSettingInterface* analyzer_setting_interface);

  // [host thread, between runs] Export choices: an id with its text, and the file extensions
  // offered for it.
  void AddExportOption(uint32_t user_id, const char* menu_text);
  void AddExportExtension(uint32_t user_id, const char* extension_description,
                          const char* extension);

  // [host thread, between runs] The channels the analyzer uses, with a label and whether it
  // currently uses them.
  void ClearChannels();
  void AddChannel(const Channel& channel, const char* channel_label, bool is_used);

  // [host thread, between runs] The reason ApplyInterfaceValues() refused, shown to the user.
  // Copied.
  void SetErrorText(const char* error_text);

  // [host thread, between runs] Keeps its own copy of text and returns it; the copy stays valid
  // until the next SetReturnString() on the same settings object or the object's end.
  const char* SetReturnString(const char* return_string);

  AnalyzerSettings(const AnalyzerSettings&) = delete;
  AnalyzerSettings& operator=(const AnalyzerSettings&) = delete;

 private:
  friend class HostAccess;  // the host side of the library; not part of the analyzer interface
  Impl* impl_;
};
