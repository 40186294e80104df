#include "HostApp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <unistd.h>

#include "AppError.h"
#include "CaptureFormats.h"
#include "CaptureSources.h"
#include "ChannelReports.h"
#include "ExportWriter.h"
#include "FrameWriter.h"
#include "Interrupt.h"
#include "Measurement.h"
#include "ModuleLocator.h"
#include "RunFiles.h"
#include "SettingsDialog.h"
#include "ShownText.h"
#include "SvgExport.h"
#include "Viewer.h"
#include "host/AssertHandler.h"
#include "host/ResultsAccess.h"
#include "host/SettingsAccess.h"
#include "host/SimulationRecorder.h"

namespace {

constexpr uint32_t kSimulatedChannels = 8;
constexpr uint64_t kSimulationStep = uint64_t{1} << 20;

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

}  // namespace

HostApp::HostApp(Options options)
    : options_(std::move(options)),
      console_(options_.quiet, options_.progress == Options::Progress::kAlways ||
                                   (options_.progress == Options::Progress::kAuto &&
                                    ::isatty(STDERR_FILENO) != 0)) {}

HostApp::~HostApp() = default;

int HostApp::Run() {
  int status = kExitFailure;
  try {
    status = Main();
  } catch (const AppError& error) {
    status = error.status();
    if (status == kExitInterrupted) {
      status = Interrupted();
    } else {
      StopRun();
      if (status != kExitBrokenPipe) console_.Error(error.what());
    }
  } catch (const host::ModuleError& error) {
    StopRun();
    console_.Error(error.what());
  } catch (const std::bad_alloc&) {
    StopRun();
    try {
      console_.Error(OutOfMemory());
    } catch (const std::bad_alloc&) {
      // Not even the line fits: say it without building it.
      static const char kLine[] = "analyzer-host: out of memory\n";
      if (::write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) status = kExitFailure;
    }
  } catch (const std::exception& error) {
    StopRun();
    console_.Error(std::string("internal error: ") + error.what());
  } catch (...) {
    StopRun();
    console_.Error("internal error: an unknown exception");
  }
  // Documents not put in place are removed now, with their temporary files.
  outputs_.reset();
  console_.ClearProgress();
  host::SetAssertHandler({});
  return status;
}

int HostApp::Main() {
  started_ = std::chrono::steady_clock::now();
  Interrupt::Install();
  // What the analyzer reports outside the calls that return its reports (the export, a settings
  // string) is shown as a warning, escaped like any text from outside.
  host::SetAssertHandler([this](const std::string& message) {
    console_.Warning("warning: the analyzer reported: " + ShownText::Plain(message, 200));
  });
  module_path_ = options_.module.empty() ? ModuleLocator::DefaultModule() : options_.module;
  RunFiles::CheckApart(options_, module_path_);

  if (options_.scan || (options_.show && !options_.driver.empty()))
    return CaptureSources::ListDevices(options_);
  if (options_.show) return ShowChannels();
  if (const std::optional<int> status = Configure()) return *status;
  if (!RunAnalysis()) return Interrupted();
  return Report();
}

// Loads the module, opens the capture and applies the settings as the host's dialog does; every
// usage error is found here, before anything is written. Returns the exit status when the run
// ends here (--list-settings, Ctrl-C).
std::optional<int> HostApp::Configure() {
  LoadModule();
  stage_ = Stage::kReading;
  if (options_.view && ViewerWaitsForCapture()) ListenForViewer();
  OpenCapture();
  if (InterruptNow()) return Interrupted();

  // The settings dialog, as the host shows it: the capture's channels to choose from.
  std::vector<SettingsDialog::Input> inputs;
  if (options_.simulate) {
    for (uint32_t i = 0; i < kSimulatedChannels; ++i) {
      inputs.push_back({"D" + std::to_string(i), ::Channel(kDeviceId, i)});
    }
  } else if (builder_ && builder_->Begun()) {
    const CaptureSink::Header& header = builder_->GetHeader();
    for (size_t i = 0; i < header.channels.size(); ++i) {
      inputs.push_back({header.channels[i].name, ::Channel(kDeviceId, static_cast<uint32_t>(i)),
                        header.channels[i].path, header.channels[i].source});
    }
  }
  AnalyzerSettings& settings = *driver_->GetSettings();
  SettingsDialog dialog(settings, std::move(inputs), capture_name_);
  ConfigureSettings(dialog);
  if (options_.list_settings) {
    const std::string text = dialog.List();
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      if (errno == EPIPE) return kExitBrokenPipe;
      throw AppError::Failure(std::string("<stdout>: ") + std::strerror(errno));
    }
    return kExitSuccess;
  }
  if (!settings.ApplyInterfaceValues()) {
    const std::string refused =
        "settings refused: " + ShownText::Plain(host::GetErrorText(settings), 400);
    // Whatever the analyzer says, a channel it needs and never got is the likelier cause.
    const std::string unset = dialog.UnsetChannel();
    if (unset.empty()) throw AppError::Usage(refused + " (see --list-settings and --set)");
    const std::string title = ShownText::Plain(unset, 80);
    throw AppError::Usage(
        refused + " `" + title + "` is not set: choose its channel with --set \"" + title +
        "=NAME\" (" + (options_.simulate ? "--list-settings" : "--show") + " lists the channels)");
  }
  CheckChannels(dialog);
  // Transitions of channels the analyzer does not use are wanted by no one, but for the viewer's
  // channels: the sources leave the others out from here on.
  std::vector<bool> kept = ChannelsInUse();
  if (options_.view) {
    for (size_t i = 0; i < kept.size() && i < kViewChannels; ++i)
      kept[i] = true;
    for (const std::string& name : options_.view_channels) {
      const ::Channel channel = dialog.Resolve("--view-channels: ", name);
      if (channel.device_id == kDeviceId && channel.channel_index < kept.size())
        kept[channel.channel_index] = true;
    }
  }
  view_kept_ = kept;
  if (source_) source_->UseOnly(kept);
  if (!options_.window.empty()) {
    SvgExport::CheckWindowFits(options_.window, sample_rate_hz_, options_.trigger_sample);
  }
  if (!options_.measure.empty()) {
    SvgExport::CheckWindowFits(options_.measure, sample_rate_hz_, options_.trigger_sample,
                               "--measure");
  }
  return std::nullopt;
}

// Opens the outputs and runs the analyzer over the capture (or its simulation) while the rest of
// the capture is read. False when interrupted.
bool HostApp::RunAnalysis() {
  // Every usage error is behind us: only now is anything written.
  OpenOutputs();
  driver_->SetSampleRate(sample_rate_hz_);
  driver_->SetSimulationSampleRate(sample_rate_hz_);
  driver_->SetTriggerSample(options_.trigger_sample);
  if (options_.simulate) {
    stage_ = Stage::kSimulating;
    if (!Simulate()) return false;
  }
  if (options_.view) StartViewer();
  stage_ = Stage::kAnalysing;
  if (!Analyse()) return false;
  if (builder_) JudgeChannelReports();
  return true;
}

// Writes what the user asked for from the finished run, puts the documents in place and says
// how the run went. The exit status.
int HostApp::Report() {
  const FinishedRun run = Finished();
  AnalyzerResults* results = run.results;
  FrameWriter* frames = outputs_->Frames();
  if (frames != nullptr) {
    if (results != nullptr) frames->WriteCommitted(*results);
    frames->Close();
  }
  const bool written = outputs_->WriteEnd(run, OutputContext(), [this](const RunOutputs::Row& row) {
    stage_ = Stage::kWriting;
    writing_ = &row;
  });
  if (!written) return Interrupted();
  std::string measured;
  if (!options_.measure.empty()) measured = SvgExport::Measure(options_.measure, run) + "\n";
  if (Interrupt::Requested()) return Interrupted();
  CommitOutputs();

  if (memory_short_) {
    throw AppError::Failure(
        capture_name_ + ": memory ran short after " + std::to_string(length_) +
        " samples: the capture held " + MemoryBudget::Shown(memory_held_) +
        " of transitions, frames and queued data, and the limit is " +
        MemoryBudget::Shown(memory_->Limit()) +
        (memory_->Given() ? " (--memory-limit)"
                          : " (3/4 of the memory free at the start; --memory-limit sets another)") +
        "; the outputs hold the analysis of these samples");
  }
  // A device that broke off: the outputs hold what was analysed, and the run failed.
  if (source_ && !source_->Failure().empty()) {
    throw AppError::Failure(capture_name_ + ": " + source_->Failure() +
                            "; the outputs hold the analysis of the " + std::to_string(length_) +
                            " samples that arrived");
  }
  // A reader of the frames that went away ends the run as it ends a command-line tool: quietly.
  if (frames != nullptr && frames->Broken()) return kExitBrokenPipe;
  if (!measured.empty()) {
    // Standard output, unless an output already holds it: then beside the summary.
    std::FILE* stream = RunOutputs::OnStandardOutput(options_) ? stderr : stdout;
    std::fwrite(measured.data(), 1, measured.size(), stream);
    if (std::fflush(stream) != 0 && errno == EPIPE) return kExitBrokenPipe;
  }
  console_.Info(Summary(results));
  if (viewer_) return ServeView();
  return kExitSuccess;
}

// --show with a capture: one pass over the whole capture, keeping only each channel's count of
// transitions, then the listing on standard output. No module is needed: nothing is analysed.
int HostApp::ShowChannels() {
  stage_ = Stage::kReading;
  OpenCapture();
  while (!builder_->Ended()) {
    if (InterruptNow()) return Interrupted();
    FeedChunk();
    const CaptureSource::Progress progress = source_->GetProgress();
    console_.Progress("reading", progress.Fraction(),
                      "read up to sample " + std::to_string(capture_->PublishedLength()));
  }
  console_.ClearProgress();
  // A session that broke off would list counts short of the file's.
  if (!source_->Failure().empty())
    throw AppError::Failure(capture_name_ + ": " + source_->Failure());
  length_ = builder_->Length();
  for (const ChannelReports::Line& warning : ChannelReports::Survey(
           builder_->GetHeader(), builder_->Reports(), options_.sample_rate_hz != 0))
    console_.Warning(Where(warning.line) + "warning: " + warning.message);
  const std::string text = ChannelListing();
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    if (errno == EPIPE) return kExitBrokenPipe;
    throw AppError::Failure(std::string("<stdout>: ") + std::strerror(errno));
  }
  return kExitSuccess;
}

// A header of column names as a comment, one tab-separated line per channel, then the rate as a
// comment: "0<TAB>clk<TAB>top.clk<TAB>clk<TAB>80".
std::string HostApp::ChannelListing() const {
  const CaptureSink::Header& header = builder_->GetHeader();
  std::vector<SettingsDialog::Input> inputs;
  inputs.reserve(header.channels.size());
  for (size_t i = 0; i < header.channels.size(); ++i) {
    inputs.push_back({header.channels[i].name, ::Channel(kDeviceId, static_cast<uint32_t>(i)),
                      header.channels[i].path, header.channels[i].source});
  }
  const std::vector<std::string> selectors = SettingsDialog::Selectors(inputs);
  // Names as they are, but for bytes that would break a line or reach a terminal.
  const auto shown = [](const std::string& text) {
    return ShownText::Plain(text, std::string::npos);
  };
  std::string text = "# index\tname\tpath\ttail\ttransitions\n";
  for (size_t i = 0; i < inputs.size(); ++i) {
    const SettingsDialog::Input& input = inputs[i];
    text += std::to_string(i) + '\t' + shown(input.name) + '\t' +
            shown(input.path.empty() ? input.name : input.path) + '\t' + shown(selectors[i]) +
            '\t' + std::to_string(builder_->Counts()[i]) + '\n';
  }
  std::string why = header.rate_note;
  if (why.empty()) {
    if (options_.sample_rate_hz == 0) {
      why = options_.have_time_unit ? "from the time unit given with --time-unit"
                                    : "given by the capture";
    } else {
      why = source_->RateOptionIsFallback()
                ? "given by the capture, or by --sample-rate where it tells none"
                : "given with --sample-rate";
    }
  }
  return text + "# " + std::to_string(length_) + " samples at " +
         std::to_string(header.sample_rate_hz) + " Hz: " + why + "\n";
}

CommandLine::SettingTitles HostApp::SettingTitles(const std::string& module) {
  CommandLine::SettingTitles settings;
  try {
    const std::string path = module.empty() ? ModuleLocator::DefaultModule() : module;
    const host::AnalyzerModule loaded(path);
    const host::AnalyzerPtr analyzer = host::MakeAnalyzer(loaded);
    if (!analyzer) throw AppError::Failure(path + ": CreateAnalyzer made no analyzer");
    const host::AnalyzerDriver driver(*analyzer);
    if (driver.GetSettings() == nullptr) {
      throw AppError::Failure(path + ": the analyzer registered no settings");
    }
    settings.analyzer = ShownText::Plain(loaded.GetAnalyzerName(), 80);
    for (AnalyzerSettingInterface* widget : host::GetInterfaces(*driver.GetSettings())) {
      // Shown as --set matches them: without the blanks around them.
      const std::string title = widget->GetTitle();
      const size_t first = title.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      const size_t last = title.find_last_not_of(" \t");
      settings.titles.push_back(ShownText::Plain(title.substr(first, last - first + 1), 80));
    }
  } catch (const std::exception& error) {
    settings.titles.clear();
    settings.unavailable = error.what();
  }
  return settings;
}

void HostApp::LoadModule() {
  module_ = std::make_unique<host::AnalyzerModule>(module_path_);
  analyzer_ = host::MakeAnalyzer(*module_);
  if (!analyzer_) throw AppError::Failure(module_path_ + ": CreateAnalyzer made no analyzer");
  driver_ = std::make_unique<host::AnalyzerDriver>(*analyzer_);
  if (driver_->GetSettings() == nullptr) {
    throw AppError::Failure(module_path_ + ": the analyzer registered no settings");
  }
}

// Opens the capture and reads it up to its first sample, so that its channels and rate are known
// before the settings are made.
void HostApp::OpenCapture() {
  sample_rate_hz_ = options_.sample_rate_hz;
  if (options_.simulate) {
    capture_name_ = "the simulation";
    return;
  }
  const CaptureFormats::Query query = CaptureSources::Query(options_);
  const CaptureFormats::Format format = CaptureFormats::Detect(query);
  const std::string refusal = CaptureFormats::Refusal(format, query);
  if (!refusal.empty()) throw AppError::Usage(refusal);
  source_ = CaptureSources::Open(format, options_);
  if (!source_) return;
  capture_ = std::make_shared<host::CaptureData>();
  {
    // libsigrok's threads (the session's, libusb's) leave SIGINT to the main thread.
    Interrupt::BlockedInScope blocked;
    source_->Start();
  }
  capture_name_ = source_->Name();
  if (CaptureFormats::Budgeted(format)) memory_.emplace(options_.memory_limit);
  // The first Ctrl-C ends a capture that runs until stopped; the analysis then finishes.
  Interrupt::SetFirstEndsCapture(source_->Continuous());
  builder_ = std::make_unique<CaptureBuilder>(
      capture_, kDeviceId,
      [this](uint64_t line, const std::string& message) {
        console_.Warning(Where(line) + "warning: " + message);
      },
      options_.show ? CaptureBuilder::Keep::kCounts : CaptureBuilder::Keep::kTransitions);
  // Up to the first samples, and with a device trigger up to the trigger, so that the export
  // times count from it.
  while ((!builder_->Begun() ||
          (source_->TriggerWanted() && !source_->TriggerSample() && !builder_->Ended())) &&
         !InterruptNow())
    FeedChunk();
  // A capture that failed before its first sample fails before anything is written.
  if (builder_->Ended() && builder_->Length() == 0 && !source_->Failure().empty())
    throw AppError::Failure(capture_name_ + ": " + source_->Failure());
  if (const std::optional<uint64_t> trigger = source_->TriggerSample())
    options_.trigger_sample = *trigger;
  if (builder_->Begun()) {
    sample_rate_hz_ = builder_->GetHeader().sample_rate_hz;
    // --show gives the rate and why with the channels.
    if (!builder_->GetHeader().rate_note.empty() && !options_.show)
      console_.Warning(Where(0) + "note: " + builder_->GetHeader().rate_note);
  }
}

// The capture's channels, by index, that the analyzer's settings use.
std::vector<bool> HostApp::ChannelsInUse() const {
  std::vector<bool> in_use(builder_ && builder_->Begun() ? builder_->GetHeader().channels.size()
                                                         : 0);
  for (const host::ChannelEntry& entry : host::GetChannels(*driver_->GetSettings())) {
    if (entry.in_use && entry.channel != kUnassignedChannel &&
        entry.channel.device_id == kDeviceId && entry.channel.channel_index < in_use.size())
      in_use[entry.channel.channel_index] = true;
  }
  return in_use;
}

// Unknown values and lost changes of the channels the analyzer used, once the capture is read.
void HostApp::JudgeChannelReports() {
  const std::vector<bool> in_use = ChannelsInUse();
  std::vector<uint32_t> used;
  for (uint32_t i = 0; i < in_use.size(); ++i) {
    if (in_use[i]) used.push_back(i);
  }
  const ChannelReports::Verdict verdict = ChannelReports::Judge(
      builder_->GetHeader(), builder_->Reports(), used, options_.sample_rate_hz != 0);
  for (const ChannelReports::Line& warning : verdict.warnings)
    console_.Warning(Where(warning.line) + "warning: " + warning.message);
  if (!verdict.failure.empty()) throw AppError::Failure(Where(0) + verdict.failure);
}

void HostApp::ConfigureSettings(SettingsDialog& dialog) {
  AnalyzerSettings& settings = *driver_->GetSettings();
  if (!options_.settings_in.empty()) {
    const std::string text = RunFiles::ReadSettings(options_.settings_in);
    const std::vector<std::string> reported = host::LoadSettings(settings, text);
    if (!reported.empty()) {
      throw AppError::Usage(options_.settings_in + ": the analyzer refused this settings string (" +
                            ShownText::Plain(reported.front(), 200) + ")");
    }
  }
  for (const std::string& assignment : options_.sets)
    dialog.Set(assignment);
}

// The host offers the analyzer only the capture's channels: a setting that names another one
// (from a settings string made for another capture) is the user's to fix.
void HostApp::CheckChannels(const SettingsDialog& dialog) {
  for (const host::ChannelEntry& entry : host::GetChannels(*driver_->GetSettings())) {
    if (entry.in_use && entry.channel != kUnassignedChannel && !dialog.Holds(entry.channel)) {
      throw AppError::Usage("the " + entry.label + " channel is device " +
                            std::to_string(entry.channel.device_id) + " channel " +
                            std::to_string(entry.channel.channel_index) + ", which " +
                            capture_name_ + " does not have");
    }
    // A channel its input declares without holding its data (see CaptureSink::Channel::absent).
    if (entry.in_use && entry.channel != kUnassignedChannel && builder_ && builder_->Begun() &&
        entry.channel.channel_index < builder_->GetHeader().channels.size()) {
      const CaptureSink::Channel& channel =
          builder_->GetHeader().channels[entry.channel.channel_index];
      if (!channel.absent.empty()) {
        throw AppError::Usage(capture_name_ + ": " + ShownText::Plain(channel.name) +
                              " is not in the capture (" + channel.absent +
                              "), so it cannot be the " + entry.label + " channel");
      }
    }
  }
}

// Makes every output ready; documents are written to their temporary files as they are done.
void HostApp::OpenOutputs() {
  outputs_ = std::make_unique<RunOutputs>(options_);
  outputs_->Open(Finished(), OutputContext());
}

RunOutputs::Context HostApp::OutputContext() {
  RunOutputs::Context context{options_, console_, {}};
  if (viewer_) context.hold_exports = [this](bool on) { viewer_->HoldExports(on); };
  return context;
}

// The whole run has succeeded: the documents take their names.
void HostApp::CommitOutputs() {
  outputs_->Commit();
}

bool HostApp::Simulate() {
  const uint64_t total = options_.simulate_samples;
  try {
    host::SimulationRecorder recorder(*analyzer_, sample_rate_hz_, kDeviceId, kSimulatedChannels);
    for (uint64_t at = 0; at < total;) {
      if (Interrupt::Requested()) return false;
      at = std::min(total, at + kSimulationStep);
      recorder.Extend(at);
      simulated_ = at;
      console_.Progress("simulating", static_cast<double>(at) / static_cast<double>(total),
                        std::to_string(at) + " samples");
    }
    recorder.Finish(total);
    for (const std::string& warning : recorder.Warnings())
      console_.Warning("warning: " + warning);
    capture_ = recorder.GetCapture();
  } catch (const std::logic_error& error) {
    throw AppError::Failure(module_path_ + ": the analyzer's simulation failed: " + error.what());
  }
  length_ = total;
  return true;
}

// Runs the worker while the rest of the capture is read. False when interrupted.
bool HostApp::Analyse() {
  driver_->SetCapture(capture_);
  // A cursor starts with its channel's level at sample 0, which a dump whose signal first has a
  // value late settles only then: the analysis starts once the first sample is published.
  while (builder_ && !builder_->Ended() && capture_->PublishedLength() == 0) {
    if (InterruptNow()) return false;
    FeedChunk();
  }
  {
    Interrupt::BlockedInScope blocked;
    driver_->Start();
  }
  while (builder_ && !builder_->Ended()) {
    if (InterruptNow()) return false;
    FeedChunk();
    WatchMemory();
    WriteFrames(false);
    ShowProgress();
    if (driver_->State() != host::RunState::Running) break;
  }
  // The capture is over: from here on the first Ctrl-C interrupts.
  Interrupt::SetFirstEndsCapture(false);
  while (!driver_->WaitFor(100)) {
    if (InterruptNow()) return false;
    WriteFrames(true);
    ShowProgress();
  }
  const host::RunState end = driver_->Wait();
  console_.ClearProgress();
  if (builder_) length_ = builder_->Ended() ? builder_->Length() : capture_->PublishedLength();
  if (end == host::RunState::Failed || end == host::RunState::Stopped) {
    AnalyzerResults* results = driver_->GetResults();
    const uint64_t frames = results != nullptr ? results->GetNumFrames() : 0;
    throw AppError::Failure("the analysis failed after " + std::to_string(frames) +
                            (frames == 1 ? " frame: " : " frames: ") + driver_->EndReason());
  }
  return true;
}

// Whether a Ctrl-C interrupts the run now. The first one during a continuous capture ends the
// capture instead: the analysis then finishes on what arrived, and the next Ctrl-C interrupts.
bool HostApp::InterruptNow() {
  if (source_ && Interrupt::EndOfCaptureAsked() && !source_->StopRequested()) {
    source_->RequestStop();
    stopped_by_user_ = true;
    // What arrived before the stop is still to be taken in; at a device's top rates that can be
    // a while, and the user should know why the program has not ended yet.
    const CaptureSource::Queued queued = source_->GetQueued();
    console_.Notice("capture stopped after " + std::to_string(source_->GetProgress().done) +
                    " samples; the " + std::to_string(queued.samples) + " samples still queued (" +
                    MemoryBudget::Shown(queued.bytes) +
                    ") are being analysed (Ctrl-C again interrupts)");
  }
  return Interrupt::Requested();
}

// A capture through libsigrok grows as long as it runs. Once it holds its budget it ends as a
// device that stops would: what arrived is analysed and written, and the run fails.
void HostApp::WatchMemory() {
  if (!memory_ || memory_short_ || source_->StopRequested()) return;
  memory_held_ = MemoryHeld();
  if (memory_held_ < memory_->Limit()) return;
  memory_short_ = true;
  source_->RequestStop();
}

// What the capture's growth has taken: its transitions, the frames made of them so far, and what
// waits in the queue from the device.
uint64_t HostApp::MemoryHeld() const {
  AnalyzerResults* results = driver_ ? driver_->GetResults() : nullptr;
  const uint64_t frame_bytes = results != nullptr ? host::FrameStorageBytes(*results) : 0;
  return capture_->StoredBytes() + frame_bytes + source_->GetQueued().bytes;
}

int HostApp::Interrupted() {
  StopRun();
  if (FrameWriter* frames = outputs_ ? outputs_->Frames() : nullptr) {
    try {
      frames->Close();
    } catch (const AppError&) {
      // Interrupted anyway; the frames written so far are whole lines.
    }
  }
  console_.ClearProgress();
  console_.Warning("interrupted");
  return kExitInterrupted;
}

void HostApp::StopRun() {
  if (driver_) driver_->Stop();
}

std::string HostApp::OutOfMemory() const {
  const uint64_t read = capture_ ? capture_->PublishedLength() : 0;
  AnalyzerResults* results = driver_ ? driver_->GetResults() : nullptr;
  const uint64_t frames = results != nullptr ? results->GetNumFrames() : 0;
  switch (stage_) {
    case Stage::kStarting:
      return "out of memory while starting";
    case Stage::kReading:
      return "out of memory while reading " + capture_name_ + ", after " + std::to_string(read) +
             " samples";
    case Stage::kSimulating:
      return "out of memory while simulating, after " + std::to_string(simulated_) + " samples";
    case Stage::kAnalysing:
      return "out of memory while reading and analysing " + capture_name_ + ", after " +
             std::to_string(read) + " samples and " + std::to_string(frames) + " frames";
    case Stage::kWriting:
      // The export goes over the frames; any other document is written at once.
      if (writing_->writer == ExportWriter::Write)
        return std::string("out of memory while ") + writing_->doing + " " +
               std::to_string(frames) + " frames";
      return std::string("out of memory while ") + writing_->doing + " " +
             outputs_->Name(*writing_);
  }
  return "out of memory";
}

// "Edgetally: 45 frames, the last frame's value 8, 401 samples analysed in 0.00 s".
std::string HostApp::Summary(AnalyzerResults* results) const {
  const uint64_t frames = results != nullptr ? results->GetNumFrames() : 0;
  std::string last;
  if (frames > 0) {
    const std::vector<std::string> texts =
        host::MakeFrameTableText(*results, frames - 1, options_.radix);
    if (!texts.empty()) last = ShownText::Plain(texts.front(), 40);
  }
  std::string line = ShownText::Plain(AnalyzerName(), 40) + ": " + std::to_string(frames) +
                     (frames == 1 ? " frame" : " frames");
  if (!last.empty()) line += ", the last frame's value " + last;
  return line + ", " + std::to_string(length_) + " samples analysed in " +
         Seconds(std::chrono::steady_clock::now() - started_) + EdgeCounts();
}

// "; clk: 45 rising and 44 falling edges" for each channel of the capture that the analyzer
// uses, over the samples analysed: what there was to count, beside the frames that counted it.
std::string HostApp::EdgeCounts() const {
  std::string text;
  if (!capture_ || length_ == 0 || !driver_ || driver_->GetSettings() == nullptr) return text;
  std::vector<std::ptrdiff_t> listed;
  for (const host::ChannelEntry& entry : host::GetChannels(*driver_->GetSettings())) {
    if (!entry.in_use || entry.channel == kUnassignedChannel) continue;
    const std::ptrdiff_t found = capture_->FindChannel(entry.channel);
    if (found < 0 || std::find(listed.begin(), listed.end(), found) != listed.end()) continue;
    listed.push_back(found);
    const auto index = static_cast<size_t>(found);
    // The edges over the samples analysed, counted as --measure counts them.
    const Measurement::Edges edges =
        Measurement::Take(*capture_, {index}, nullptr, 0, length_).edges.front();
    text += "; " + ShownText::Plain(capture_->GetName(index), 40) + ": " +
            std::to_string(edges.rising) + " rising and " + std::to_string(edges.falling) +
            " falling edges";
  }
  return text;
}

FinishedRun HostApp::Finished() const {
  FinishedRun run;
  run.capture = capture_;
  run.results = driver_->GetResults();
  run.settings = driver_->GetSettings();
  run.channels = host::GetChannels(*run.settings);
  run.analyzer_name = AnalyzerName();
  run.capture_name = capture_name_;
  run.sample_rate_hz = sample_rate_hz_;
  run.trigger_sample = options_.trigger_sample;
  run.radix = options_.radix;
  return run;
}

// The analyzer's name as it gives it; "analyzer" when it gives none.
std::string HostApp::AnalyzerName() const {
  const char* name = analyzer_->GetAnalyzerName();
  return name != nullptr ? name : "analyzer";
}

void HostApp::ListenForViewer() {
  std::string url;
  try {
    viewer_ = std::make_unique<Viewer>();
    Interrupt::BlockedInScope blocked;
    url = viewer_->Start(options_.view_port);
  } catch (const std::runtime_error& error) {
    viewer_.reset();
    throw AppError::Failure(std::string("--view: ") + error.what());
  }
  console_.Notice("viewing at " + url + " (Ctrl-C ends)");
}

// A pipe or a device may keep the first sample (and so the settings) waiting for any time: the
// page is there meanwhile. A file's header comes at once, and its usage errors before the URL.
bool HostApp::ViewerWaitsForCapture() const {
  if (options_.simulate) return false;
  const CaptureFormats::Query query = CaptureSources::Query(options_);
  return CaptureFormats::MayWait(CaptureFormats::Detect(query), query);
}

void HostApp::StartViewer() {
  if (!viewer_) ListenForViewer();
  Viewer::Live run;
  run.driver = driver_.get();
  run.stopped_by_user = [this] { return stopped_by_user_.load(); };
  if (capture_) {
    for (size_t i = 0; i < capture_->ChannelCount(); ++i) {
      ViewerChannel input;
      input.channel = capture_->GetChannel(i);
      input.name = capture_->GetName(i);
      const uint32_t index = input.channel.channel_index;
      if (builder_ && builder_->Begun() && index < builder_->GetHeader().channels.size())
        input.path = builder_->GetHeader().channels[index].path;
      // A source told nothing keeps every channel.
      input.kept = index < view_kept_.size() ? view_kept_[index] : view_kept_.empty();
      run.inputs.push_back(std::move(input));
    }
  }
  viewer_->Show(Finished(), run);
}

// After the run: the viewer serves until Ctrl-C, which is then the normal end.
int HostApp::ServeView() {
  while (!Interrupt::Requested())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  viewer_->Stop();
  return kExitSuccess;
}

void HostApp::FeedChunk() {
  source_->Pump(*builder_, 100);
}

void HostApp::WriteFrames(bool all) {
  FrameWriter* frames = outputs_->Frames();
  if (frames == nullptr) return;
  AnalyzerResults* results = driver_->GetResults();
  if (results == nullptr) return;
  if (all)
    frames->WriteCommitted(*results);
  else
    frames->WriteReady(*results);
}

void HostApp::ShowProgress() {
  const uint64_t analysed = driver_->Progress();
  const CaptureSource::Progress progress =
      source_ ? source_->GetProgress() : CaptureSource::Progress{};
  // A capture that arrives as it is taken is shown in samples; a file's reading in bytes.
  if (source_ && progress.unit == CaptureSource::Progress::Unit::kSamples && !builder_->Ended()) {
    AnalyzerResults* results = driver_->GetResults();
    console_.Progress(
        source_->Continuous() ? "capturing (Ctrl-C ends)" : "capturing", progress.Fraction(),
        std::to_string(progress.done) + " samples captured, " +
            std::to_string(results != nullptr ? results->GetNumFrames() : 0) + " frames analysed");
    return;
  }
  if (builder_ && !builder_->Ended()) {
    console_.Progress("analysing", progress.Fraction(),
                      "read up to sample " + std::to_string(capture_->PublishedLength()) +
                          ", analysed up to " + std::to_string(analysed));
    return;
  }
  const uint64_t total = builder_ ? builder_->Length() : length_;
  console_.Progress("analysing",
                    total == 0 ? 1.0 : static_cast<double>(analysed) / static_cast<double>(total),
                    "sample " + std::to_string(analysed) + " of " + std::to_string(total));
}

std::string HostApp::Where(uint64_t line) const {
  return capture_name_ + (line != 0 ? ":" + std::to_string(line) : std::string()) + ": ";
}
