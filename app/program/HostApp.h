#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CaptureBuilder.h"
#include "CaptureSource.h"
#include "CommandLine.h"
#include "Console.h"
#include "MemoryBudget.h"
#include "RunOutputs.h"
#include "host/AnalyzerDriver.h"
#include "host/AnalyzerModule.h"
#include "host/CaptureData.h"

class SettingsDialog;
class Viewer;

// analyzer-host's run, as a host application does it: load the module, make an analyzer, let it
// configure itself through its widgets, run its worker over the capture while the capture is
// still being read, then write what the user asked for.
class HostApp {
 public:
  explicit HostApp(Options options);
  ~HostApp();

  // The exit status. Every failure is reported on standard error first.
  int Run();

  // The analyzer's name and its settings' titles, for --help and the manual page: loads the
  // module (`module`, or the default one when empty) and makes an analyzer, nothing more. A module
  // that cannot be loaded gives no titles and the reason.
  static CommandLine::SettingTitles SettingTitles(const std::string& module);

  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

 private:
  // The device id of every channel the host offers: channels device.0, device.1, ...
  static constexpr uint64_t kDeviceId = 1;

  // Main() configures (Configure), runs (RunAnalysis) and reports (Report).
  int Main();
  std::optional<int> Configure();
  bool RunAnalysis();
  int Report();
  int ShowChannels();
  std::string ChannelListing() const;
  void LoadModule();
  void OpenCapture();
  void ConfigureSettings(SettingsDialog& dialog);
  void CheckChannels(const SettingsDialog& dialog);
  void OpenOutputs();
  bool Simulate();
  bool Analyse();
  void JudgeChannelReports();
  std::vector<bool> ChannelsInUse() const;
  RunOutputs::Context OutputContext();
  void CommitOutputs();
  int Interrupted();
  void StopRun();
  std::string OutOfMemory() const;
  // The run as its outputs see it; its results are those made so far.
  FinishedRun Finished() const;
  std::string Summary(AnalyzerResults* results) const;
  std::string EdgeCounts() const;
  std::string AnalyzerName() const;
  // Whether Ctrl-C interrupts the run; passes a request to end a continuous capture on to it.
  bool InterruptNow();
  void WatchMemory();
  uint64_t MemoryHeld() const;

  // --view: ListenForViewer() starts the server and prints the URL, early when
  // ViewerWaitsForCapture(); StartViewer() (listening first if not yet) gives it the run.
  void ListenForViewer();
  bool ViewerWaitsForCapture() const;
  void StartViewer();
  int ServeView();

  void FeedChunk();
  // The frames committed so far to --frames; while the capture is read, only those ready.
  void WriteFrames(bool all);
  void ShowProgress();
  std::string Where(uint64_t line) const;

  Options options_;
  Console console_;
  std::chrono::steady_clock::time_point started_;
  // What the program is doing, for a message when memory runs out.
  enum class Stage { kStarting, kReading, kSimulating, kAnalysing, kWriting };
  Stage stage_ = Stage::kStarting;
  const RunOutputs::Row* writing_ = nullptr;  // in kWriting: the output being written
  uint64_t simulated_ = 0;                    // samples simulated so far

  // Destroyed in reverse: the capture's source first, the module last.
  std::string module_path_;
  std::unique_ptr<host::AnalyzerModule> module_;
  host::AnalyzerPtr analyzer_{nullptr, host::AnalyzerDeleter{nullptr}};
  std::unique_ptr<host::AnalyzerDriver> driver_;
  std::shared_ptr<host::CaptureData> capture_;
  std::unique_ptr<CaptureBuilder> builder_;
  std::unique_ptr<CaptureSource> source_;  // null without a capture
  std::optional<MemoryBudget> memory_;     // for a capture that grows while it runs
  bool memory_short_ = false;              // the budget ended the capture
  uint64_t memory_held_ = 0;               // what the capture held then
  // The frames table, and whole documents put in place only when the whole run has succeeded.
  std::unique_ptr<RunOutputs> outputs_;

  // The channels the sources keep, by index: the analyzer's and, with --view, the first
  // kViewChannels and those of --view-channels. Empty until the settings are applied.
  std::vector<bool> view_kept_;
  static constexpr size_t kViewChannels = 256;

  std::string capture_name_;
  uint32_t sample_rate_hz_ = 0;
  uint64_t length_ = 0;  // samples in the capture once complete

  // Last, so that it stops serving before anything it reads goes.
  std::unique_ptr<Viewer> viewer_;
  std::atomic<bool> stopped_by_user_{false};  // Ctrl-C ended the device's capture; the viewer asks
};
