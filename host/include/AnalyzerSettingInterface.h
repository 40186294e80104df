#pragma once

#include <cstddef>
#include <cstdint>

#include "AnalyzerExport.h"

// Kinds of settings widgets, for hosts that lay out a dialog.
enum class AnalyzerInterfaceType : int32_t { Channel, NumberList, Integer };

// Base of the widgets an analyzer's settings show in the host's settings dialog.
//
// Widgets are allocated and freed through this class's operators, so that the host's heap owns
// their memory whichever module creates them. The settings object that creates a widget owns it
// and deletes it; the host only keeps pointers (AnalyzerSettings::AddInterface) and reads and sets
// values on the thread that drives the settings, never while a run uses them: every call of a
// widget is [host thread, between runs] (the tags are explained in Analyzer.h).
class ANALYZER_EXPORT AnalyzerSettingInterface {
 public:
  // [host thread, between runs]
  virtual ~AnalyzerSettingInterface();

  // [any thread] The host's heap, for every widget whichever module makes it.
  static void* operator new(std::size_t size);
  static void operator delete(void* pointer);

  // [host thread, between runs] Both texts are copied. A null text reads as empty.
  void SetTitleAndTooltip(const char* title, const char* tooltip);
  // [host thread, between runs] Valid until the next SetTitleAndTooltip or the widget's end.
  const char* GetTitle() const;
  const char* GetToolTip() const;

  // [host thread, between runs] The kind of widget, fixed by the derived class.
  AnalyzerInterfaceType GetType() const;

  AnalyzerSettingInterface(const AnalyzerSettingInterface&) = delete;
  AnalyzerSettingInterface& operator=(const AnalyzerSettingInterface&) = delete;

 protected:
  // [host thread, between runs]
  explicit AnalyzerSettingInterface(AnalyzerInterfaceType type);

 private:
  struct Impl;
  Impl* impl_;
};
