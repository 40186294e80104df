/*
 * Runs an analyzer module over one capture and maps the outcome to an exit status. Run() wraps
 * Main(), which loads the module, opens or simulates the capture, applies the settings, analyses,
 * then writes the outputs. Input bytes go through reader_ and builder_ into capture_, which the
 * driver's worker analyses while this thread keeps feeding it, writing committed frames and
 * drawing progress. The longer steps return false when interrupted, and Main() then ends in
 * Interrupted(). asserted_ carries analyzer complaints from the assertion handler to the step that
 * cleared it before its call.
 */
#include "HostApp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppError.h"
#include "CaptureError.h"
#include "ChannelReports.h"
#include "Interrupt.h"
#include "ModuleLocator.h"
#include "RawReader.h"
#include "SettingsDialog.h"
#include "SvgExport.h"
#include "VcdReader.h"
#include "VcdTimeStep.h"
#include "host/AssertHandler.h"
#include "host/ResultsAccess.h"
#include "host/SettingsAccess.h"
#include "host/SimulationRecorder.h"

namespace {

constexpr size_t kChunk = size_t{1} << 18;
constexpr uint32_t kSimulatedChannels = 8;
constexpr uint64_t kSimulationStep = uint64_t{1} << 20;
constexpr size_t kMaxSettingsFile = size_t{1} << 20;

std::string ReadSettingsFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw AppError::Failure(path + ": " + std::strerror(errno));
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close() may change errno.
      const int error = errno;
      ::close(fd);
      throw AppError::Failure(path + ": " + std::strerror(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Tested after each piece, so text exceeds the limit by at most one 4096-byte buffer before
    // the file is refused.
    if (text.size() > kMaxSettingsFile) {
      ::close(fd);
      throw AppError::Failure(path + ": too large for a settings string");
    }
  }
  ::close(fd);
  return text;
}

void WriteTextFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw AppError::Failure(path + ": " + std::strerror(errno));
  std::fwrite(text.data(), 1, text.size(), file);
  const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed)
    throw AppError::Failure(path + ": " + std::strerror(error ? error : EIO));
}

// Fails early, before any analysis, when the export could not be written at all.
void CheckWritable(const std::string& path) {
  struct stat info = {};
  const bool existed = ::stat(path.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) {
    throw AppError::Failure(path + ": " + std::strerror(EISDIR));
  }
  // Without O_TRUNC an existing file keeps its content through the test.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw AppError::Failure(path + ": " + std::strerror(errno));
  ::close(fd);
  if (!existed) ::unlink(path.c_str());
}

// For analyzers that do not report a failed export: a file that is missing, empty or ends inside a
// line afterwards means it could not be written.
void VerifyExport(const std::string& path) {
  struct stat info = {};
  if (::stat(path.c_str(), &info) != 0) {
    throw AppError::Failure(path + ": the analyzer could not write its export (" +
                            std::strerror(errno) + ")");
  }
  // A device or a pipe has no size or last byte to judge.
  if (!S_ISREG(info.st_mode)) return;
  bool whole = info.st_size > 0;
  if (whole) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char last = 0;
    // Reads the last byte: a file of 10 bytes is read at offset 9. An empty one was ruled out
    // above, which keeps the offset from going negative.
    whole = fd >= 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last == '\n';
    if (fd >= 0) ::close(fd);
  }
  if (!whole) throw AppError::Failure(path + ": the analyzer could not write all of its export");
}

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

}  // namespace

// Members are initialised in the order of their declaration, and console_ reads options_, so
// options_ must stay declared before console_. With progress on auto the bar depends on standard
// error being a terminal.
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
    console_.Error(error.what());
    status = error.status();
  } catch (const host::ModuleError& error) {
    console_.Error(error.what());
  } catch (const std::exception& error) {
    console_.Error(std::string("internal error: ") + error.what());
  } catch (...) {
    console_.Error("internal error: an unknown exception");
  }
  console_.ClearProgress();
  // The handler captures this object, so it is taken out before the object can go.
  host::SetAssertHandler({});
  return status;
}

int HostApp::Main() {
  started_ = std::chrono::steady_clock::now();
  Interrupt::Install();
  host::SetAssertHandler([this](const std::string& message) {
    asserted_ = true;
    console_.Error("assertion: " + message);
  });

  LoadModule();
  OpenCapture();
  // OpenCapture() can come back before the capture has begun when an interrupt arrives, and then
  // there are no channels to offer.
  if (Interrupt::Requested()) return Interrupted();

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
  // Listing comes before the values are applied, so it also prints values that
  // ApplyInterfaceValues() might refuse.
  if (options_.list_settings) {
    const std::string text = dialog.List();
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      throw AppError::Failure(std::string("<stdout>: ") + std::strerror(errno));
    }
    return kExitSuccess;
  }
  if (!settings.ApplyInterfaceValues()) {
    throw AppError::Usage("settings refused: " + host::GetErrorText(settings) +
                          " (see --list-settings and --set)");
  }
  // Saved after ApplyInterfaceValues(), so that the string is made from accepted values.
  if (!options_.settings_out.empty()) {
    const char* text = settings.SaveSettingsString();
    WriteTextFile(options_.settings_out, text != nullptr ? text : "");
  }
  CheckChannels(dialog);
  // ChannelsInUse() reads the applied settings, so this must follow them, and it must come before
  // Analyse() feeds the rest of the capture.
  if (reader_) reader_->UseOnly(ChannelsInUse());

  // Opened before the analysis, like the checks below, so that an unwritable path is reported
  // without a long wait.
  if (!options_.frames.empty())
    frames_ = std::make_unique<FrameWriter>(options_.frames, options_.radix);
  if (!options_.export_file.empty()) CheckWritable(options_.export_file);
  if (!options_.svg.empty()) CheckWritable(options_.svg);

  // The rate is final only now: OpenCapture() replaces the requested one by that of the capture's
  // header.
  driver_->SetSampleRate(sample_rate_hz_);
  driver_->SetSimulationSampleRate(sample_rate_hz_);
  driver_->SetTriggerSample(options_.trigger_sample);
  if (options_.simulate && !Simulate()) return Interrupted();
  if (!Analyse()) return Interrupted();
  // Has to wait for Analyse(), which feeds the capture; a failure here throws before the export
  // and the picture are written.
  if (builder_) JudgeChannelReports();

  AnalyzerResults* results = driver_->GetResults();
  if (frames_) {
    // Picks up the frames committed after the last round of the loops in Analyse().
    if (results != nullptr) frames_->WriteCommitted(*results);
    frames_->Close();
  }
  if (!options_.export_file.empty()) {
    if (results == nullptr) throw AppError::Failure("the analyzer made no results to export");
    if (!Export(*results)) return Interrupted();
  }
  if (!options_.svg.empty()) {
    const char* analyzer_name = analyzer_->GetAnalyzerName();
    SvgExport::Write(options_.svg, options_.window, *capture_, results, settings,
                     analyzer_name != nullptr ? analyzer_name : "analyzer", options_.radix,
                     sample_rate_hz_, options_.trigger_sample);
  }

  const uint64_t frames = results != nullptr ? results->GetNumFrames() : 0;
  std::string last = "none";
  if (frames > 0) {
    const std::vector<std::string> texts =
        host::MakeFrameTableText(*results, frames - 1, options_.radix);
    if (!texts.empty()) last = texts.front();
  }
  const char* name = analyzer_->GetAnalyzerName();
  console_.Info(std::string(name != nullptr ? name : "analyzer") + ": " + std::to_string(frames) +
                (frames == 1 ? " frame" : " frames") + ", last count " + last + ", " +
                std::to_string(length_) + " samples analysed in " +
                Seconds(std::chrono::steady_clock::now() - started_));
  return kExitSuccess;
}

void HostApp::LoadModule() {
  module_path_ = options_.module.empty() ? ModuleLocator::DefaultModule() : options_.module;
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
  // Parse() lets --list-settings through without a capture; builder_ then stays null and no
  // channels are offered.
  if (options_.capture.empty()) return;

  capture_ = std::make_shared<host::CaptureData>();
  input_ = std::make_unique<CaptureInput>(options_.capture);
  capture_name_ = input_->Name();
  builder_ = std::make_unique<CaptureBuilder>(
      capture_, kDeviceId, [this](uint64_t line, const std::string& message) {
        console_.Warning(Where(line) + "warning: " + message);
      });
  if (options_.raw_channels != 0) {
    reader_ = std::make_unique<RawReader>(
        *builder_, RawReader::Options{options_.raw_channels, options_.sample_rate_hz});
  } else {
    VcdReader::Options vcd(options_.sample_rate_hz);
    vcd.have_time_unit = options_.have_time_unit;
    vcd.time_unit = options_.time_unit;
    // A file can be looked at ahead for the finest time step; a pipe cannot.
    if (input_->Size() != 0) {
      vcd.time_step = [path = options_.capture](uint64_t body_offset) {
        return VcdTimeStep::ScanFile(path, body_offset, &Interrupt::Requested);
      };
    }
    reader_ = std::make_unique<VcdReader>(*builder_, std::move(vcd));
  }
  // Must come before the first FeedChunk(): with an empty buffer read() returns 0, which would
  // pass for the end of the input.
  buffer_.resize(kChunk);
  while (!builder_->Begun() && !Interrupt::Requested())
    FeedChunk();
  if (builder_->Begun()) {
    sample_rate_hz_ = builder_->GetHeader().sample_rate_hz;
    if (!builder_->GetHeader().rate_note.empty())
      console_.Warning(Where(0) + "note: " + builder_->GetHeader().rate_note);
  }
}

// The capture's channels, by index, that the analyzer's settings use.
std::vector<bool> HostApp::ChannelsInUse() const {
  // Without a begun capture the vector is empty, and the index test below then rejects every
  // channel.
  std::vector<bool> in_use(builder_ && builder_->Begun() ? builder_->GetHeader().channels.size()
                                                         : 0);
  for (const host::ChannelEntry& entry : host::GetChannels(*driver_->GetSettings())) {
    // A settings string can name a channel of another device or past the last one; these tests
    // keep such an index out of the vector. With three channels and settings on 0 and 2 the result
    // is true, false, true.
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
    // Flags become ascending indices: true, false, true gives 0 and 2.
    if (in_use[i]) used.push_back(i);
  }
  // The last argument tells whether a sample rate was asked for. Warnings are printed before a
  // failure throws, so they are not lost.
  const ChannelReports::Verdict verdict = ChannelReports::Judge(
      builder_->GetHeader(), builder_->Reports(), used, options_.sample_rate_hz != 0);
  for (const ChannelReports::Line& warning : verdict.warnings)
    console_.Warning(Where(warning.line) + "warning: " + warning.message);
  if (!verdict.failure.empty()) throw AppError::Failure(Where(0) + verdict.failure);
}

// Loads the saved string first and then applies the --set assignments in their given order, so
// that an assignment can override what the file set.
void HostApp::ConfigureSettings(SettingsDialog& dialog) {
  AnalyzerSettings& settings = *driver_->GetSettings();
  if (!options_.settings_in.empty()) {
    const std::string text = ReadSettingsFile(options_.settings_in);
    // Cleared so that only an assertion raised by this load counts against it.
    asserted_ = false;
    settings.LoadSettingsString(text.c_str());
    if (asserted_) {
      throw AppError::Usage(options_.settings_in +
                            ": the analyzer reported a problem with these settings");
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
  }
}

bool HostApp::Simulate() {
  const uint64_t total = options_.simulate_samples;
  try {
    host::SimulationRecorder recorder(*analyzer_, sample_rate_hz_, kDeviceId, kSimulatedChannels);
    for (uint64_t at = 0; at < total;) {
      if (Interrupt::Requested()) return false;
      // The last step is cut to fit: 2500000 samples go as 1048576, 2097152 and 2500000.
      at = std::min(total, at + kSimulationStep);
      recorder.Extend(at);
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
  // No builder_ exists in a simulation, so ShowProgress() takes its total from here.
  length_ = total;
  return true;
}

// Runs the worker while the rest of the capture is read. False when interrupted.
bool HostApp::Analyse() {
  driver_->SetCapture(capture_);
  {
    // The guard lives just for the start: a new thread inherits the signal mask of the one that
    // creates it, and this thread must get its signals back afterwards.
    Interrupt::BlockedInScope blocked;
    driver_->Start();
  }
  // Feeds the capture while the worker runs on it. Every round looks for an interrupt first, and
  // FeedChunk() waits at most 100 ms for a pipe, so a stalled one does not hold up frames or
  // progress.
  while (builder_ && !builder_->Ended()) {
    if (Interrupt::Requested()) return false;
    FeedChunk();
    WriteFrames();
    ShowProgress();
    // A worker that has ended needs no more input, so the rest of the capture is left unread.
    if (driver_->State() != host::RunState::Running) break;
  }
  while (!driver_->WaitFor(100)) {
    if (Interrupt::Requested()) return false;
    WriteFrames();
    ShowProgress();
  }
  const host::RunState end = driver_->Wait();
  console_.ClearProgress();
  // If the worker ended before the input did, the length is what was published so far.
  if (builder_) length_ = builder_->Ended() ? builder_->Length() : capture_->PublishedLength();
  // An interrupt has returned above, before Interrupted() stops the driver, so a Stopped run here
  // counts as a failure.
  if (end == host::RunState::Failed || end == host::RunState::Stopped) {
    throw AppError::Failure("the analysis failed: " + driver_->EndReason());
  }
  return true;
}

bool HostApp::Export(AnalyzerResults& results) {
  const std::string& path = options_.export_file;
  if (Interrupt::Requested()) return false;
  Interrupt::SetExportTarget(&results);
  asserted_ = false;
  const host::ExportReport report =
      host::RunExport(results, path, options_.radix, 0, [this](uint64_t completed, uint64_t total) {
        // With a total of 10, a completed of 0 shows as 1/10, and both 9 and 10 show as 10/10.
        const uint64_t done = std::min(completed + 1, total);
        console_.Progress("exporting",
                          total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total),
                          std::to_string(done) + "/" + std::to_string(total) + " frames");
        return Interrupt::Requested();
      });
  Interrupt::SetExportTarget(nullptr);
  console_.ClearProgress();
  // Looked at before the failure checks, since a cancelled export can leave a partial file that
  // VerifyExport() would blame on the analyzer.
  if (report.cancelled || Interrupt::Requested()) return false;
  // The analyzer tells of a file it could not write through the assertion service.
  if (asserted_) throw AppError::Failure(path + ": the analyzer could not write its export");
  VerifyExport(path);
  return true;
}

// Shared exit of the interrupted steps. It can come before frames_ exists or after Main() has
// closed it; a second Close() returns at once.
int HostApp::Interrupted() {
  if (driver_) driver_->Stop();
  if (frames_) {
    try {
      frames_->Close();
    } catch (const AppError&) {
      // Interrupted anyway; the frames written so far are whole lines.
    }
  }
  console_.ClearProgress();
  console_.Warning("interrupted");
  return kExitInterrupted;
}

void HostApp::FeedChunk() {
  // A stalled pipe returns now and then, so that frames and progress keep up.
  const long n = input_->Read(buffer_.data(), buffer_.size(), 100);
  if (n < 0) return;  // nothing yet, or a signal the caller looks at
  try {
    if (n == 0) {
      reader_->Finish();
    } else {
      reader_->Feed(buffer_.data(), static_cast<size_t>(n));
    }
  } catch (const CaptureError& error) {
    // Only the reader's errors need the capture's name and line added; an AppError from Read()
    // already names the input.
    throw AppError::Failure(Where(error.line()) + error.what());
  }
}

void HostApp::WriteFrames() {
  if (!frames_) return;
  if (AnalyzerResults* results = driver_->GetResults()) frames_->WriteCommitted(*results);
}

// While input is still arriving the bar follows the bytes read, and once it has ended the samples
// analysed, so it can jump back at the change. With 262144 of 1048576 bytes read the fraction is
// 0.25; a size of 0, as for a pipe, gives -1 because no share can be computed.
void HostApp::ShowProgress() {
  const uint64_t analysed = driver_->Progress();
  if (builder_ && !builder_->Ended()) {
    const uint64_t size = input_->Size();
    const double fraction =
        size == 0 ? -1.0 : static_cast<double>(input_->BytesRead()) / static_cast<double>(size);
    console_.Progress("analysing", fraction,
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
