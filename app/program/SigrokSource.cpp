/*
 * Opens a libsigrok capture from a device, an input format or a session file, and passes control
 * of it to a SigrokSession. Open() prepares a setup differently for each of the three, then builds
 * the session from it at one common point. The later calls forward to that session, which
 * therefore has to exist before Start() or Pump(). The helpers above the class recognise a session
 * file by its first bytes and turn the format text into a libsigrok input. libsigrok's status
 * codes and refusals become AppError exceptions, and what was created up to then is released
 * first.
 */
#include "SigrokSource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsigrok/libsigrok.h>

#include "AppError.h"
#include "CaptureError.h"
#include "CaptureInput.h"
#include "SessionArchiveCheck.h"
#include "SigrokContext.h"
#include "SigrokDevice.h"
#include "SigrokSession.h"
#include "SigrokValue.h"

namespace {

// libsigrok's csv module makes channels of every column of the first line, and memory for each
// of them per sample: 100 000 columns ask for 52 GB. A capture has 64 logic channels at most,
// and perhaps a time and analog columns beside them.
constexpr size_t kMostCsvColumns = 1024;
// The module holds a line whole; 1024 columns of numbers are a few kilobytes.
constexpr size_t kMostCsvLine = size_t{1} << 20;

// A sigrok session is a zip archive; nothing else analyzer-host reads starts like one.
bool IsSessionFile(const std::string& path) {
  if (path.empty() || path == "-") return false;
  // Only a regular file can be a session: opening a FIFO here would wait for its writer, and
  // take the bytes the capture's reader is to read.
  struct stat info = {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The path may name something else by now, so O_NONBLOCK keeps the open from waiting on a FIFO,
  // and the type is tested again on the descriptor itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char magic[4] = {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // A file shorter than four bytes gives a short read and is no session.
  const bool zip = regular && ::pread(fd, magic, sizeof magic, 0) == 4 &&
                   std::memcmp(magic, "PK\x03\x04", 4) == 0;
  ::close(fd);
  return zip;
}

// The csv module's column separator: its option's first character, or a comma.
char CsvSeparator(const std::string& format_text) {
  const std::string option = ":column_separator=";
  const size_t at = format_text.find(option);
  if (at == std::string::npos || at + option.size() >= format_text.size()) return ',';
  const char first = format_text[at + option.size()];
  // A colon ends the option, so finding one here means the value is empty:
  // "csv:column_separator=:header=yes" gives a comma, "csv:column_separator=;" a semicolon.
  return first == ':' ? ',' : first;
}

void PrintOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushing here brings out write errors, such as a full disk, while they can still become a
  // failure exit.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    throw AppError::Failure(std::string("<stdout>: ") + std::strerror(errno));
  }
}

// "csv:samplerate=1m:header=yes": the module and its options, checked against what the module
// offers. Returns the new input; throws usage errors.
sr_input* MakeInput(SigrokContext& context, const std::string& format_text) {
  std::vector<std::string> parts;
  // "csv:samplerate=1m:header=yes" becomes "csv", "samplerate=1m" and "header=yes". There is
  // always a first part, even for an empty text, so parts[0] below is valid. A value cannot
  // contain a colon.
  for (size_t start = 0;;) {
    const size_t at = format_text.find(':', start);
    parts.push_back(
        format_text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  std::string known;
  const sr_input_module* module = nullptr;
  // The loop runs to the end even after a match, because it also collects the module names for the
  // error message.
  for (const sr_input_module** m = sr_input_list(); m != nullptr && *m != nullptr; ++m) {
    if (!known.empty()) known += ", ";
    known += sr_input_id_get(*m);
    if (parts[0] == sr_input_id_get(*m)) module = *m;
  }
  if (module == nullptr) {
    throw AppError::Usage("--input-format: libsigrok has no input format '" + parts[0] + "' (" +
                          known + ")");
  }
  // Neither gives logic channels (and raw_analog's cleanup in libsigrok 0.5.2 trips a GLib check).
  if (parts[0] == "raw_analog" || parts[0] == "null") {
    throw AppError::Usage("--input-format: " + parts[0] +
                          " gives no logic channels, and only logic channels are analysed");
  }
  const sr_option** offered = sr_input_options_get(module);
  // The table owns its keys and values and frees them with these two functions, which is why the
  // insertion below passes a copied key and a reference of its own.
  GHashTable* options = g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
                                              reinterpret_cast<GDestroyNotify>(g_variant_unref));
  try {
    for (size_t i = 1; i < parts.size(); ++i) {
      const size_t equals = parts[i].find('=');
      // Without '=' the position is npos and substr takes the whole part as the option's name,
      // with an empty text as its value.
      const std::string id = parts[i].substr(0, equals);
      const std::string text = equals == std::string::npos ? "" : parts[i].substr(equals + 1);
      const sr_option* option = nullptr;
      std::string ids;
      for (const sr_option** o = offered; o != nullptr && *o != nullptr; ++o) {
        if (!ids.empty()) ids += ", ";
        ids += (*o)->id;
        if (id == (*o)->id) option = *o;
      }
      if (option == nullptr) {
        throw AppError::Usage("--input-format: " + parts[0] + " has no option '" + id + "'" +
                              (ids.empty() ? std::string(" (it takes none)") : " (" + ids + ")"));
      }
      std::string why;
      // The option's default serves as the model for the value, and a null result comes with the
      // reason for the message.
      GVariant* value = SigrokValue::Like(option->def, text, &why);
      if (value == nullptr) {
        throw AppError::Usage("--input-format: " + parts[0] + " option " + id + " " + why);
      }
      // Sinking the floating reference gives the table the one reference it later drops. An option
      // given twice keeps its last value, as the insertion replaces and frees the earlier one.
      g_hash_table_insert(options, g_strdup(option->id), g_variant_ref_sink(value));
    }
  } catch (...) {
    // The table and the option list are plain C objects, so a usage error thrown in the loop has
    // to release them by hand.
    g_hash_table_unref(options);
    sr_input_options_free(offered);
    throw;
  }
  sr_input* input = sr_input_new(module, options);
  g_hash_table_unref(options);
  sr_input_options_free(offered);
  if (input == nullptr) {
    const std::string logged = context.TakeLastError();
    throw AppError::Usage("--input-format " + format_text +
                          ": the input module refuses these options" +
                          (logged.empty() ? "" : " (" + logged + ")"));
  }
  return input;
}

}  // namespace

void SigrokSource::TriggerFree::operator()(sr_trigger* trigger) const {
  sr_trigger_free(trigger);
}

// Constructor and destructor are defined here because the header only declares the classes held by
// unique_ptr, and destroying those needs their full definitions.
SigrokSource::SigrokSource() = default;
SigrokSource::~SigrokSource() = default;

bool SigrokSource::Wanted(const Options& options) {
  if (!options.driver.empty() || !options.input_format.empty()) return true;
  // With raw channels given, the file is not examined for a session, even if it starts like a zip
  // archive.
  return options.raw_channels == 0 && IsSessionFile(options.capture);
}

bool SigrokSource::CheckSession(const Options& options, const std::function<bool()>& stop) {
  // The first two tests matter because Wanted() is also true for a driver or an input format,
  // whose captures are not archives to check.
  if (!options.driver.empty() || !options.input_format.empty() || !Wanted(options)) return true;
  try {
    return SessionArchiveCheck::CheckFile(options.capture, stop);
  } catch (const CaptureError& error) {
    throw AppError::Failure(options.capture + ": " + error.what());
  }
}

int SigrokSource::List(const Options& options) {
  SigrokContext context;
  if (options.scan) {
    PrintOut(SigrokDevice::Scan(context, options.driver));
  } else {
    // The device is declared after the context and so is destroyed before it.
    SigrokDevice device(context, options.driver);
    PrintOut(device.Show());
  }
  return kExitSuccess;
}

std::unique_ptr<SigrokSource> SigrokSource::Open(const Options& options) {
  std::unique_ptr<SigrokSource> source(new SigrokSource());
  source->context_ = std::make_unique<SigrokContext>();
  SigrokContext& context = *source->context_;
  SigrokSession::Setup setup;
  setup.fallback_rate_hz = options.sample_rate_hz;

  if (!options.driver.empty()) {
    source->device_ = std::make_unique<SigrokDevice>(context, options.driver);
    SigrokDevice& device = *source->device_;
    // The wanted sample count is read further down, after the settings and limits have been
    // applied to the device.
    for (const std::string& assignment : options.configs)
      device.Configure(assignment);
    device.Limit(options.limit_samples, options.limit_msec);
    device.SelectChannels(options.channels);
    source->trigger_.reset(device.MakeTrigger(options.triggers));
    source->trigger_wanted_ = source->trigger_ != nullptr;
    // Zero stands for no limit; only when both are zero does the capture run until it is stopped.
    source->continuous_ = options.limit_samples == 0 && options.limit_msec == 0;
    source->samples_wanted_ = device.SamplesWanted();
    source->name_ = options.driver;
    // Each step runs only if the one before it succeeded, so the status tested at the end belongs
    // to the first that failed.
    int status = sr_session_new(context.Get(), &setup.session);
    if (status == SR_OK) status = sr_session_dev_add(setup.session, device.Get());
    if (status == SR_OK && source->trigger_) {
      status = sr_session_trigger_set(setup.session, source->trigger_.get());
    }
    if (status != SR_OK) {
      // The setup has not been handed to a SigrokSession yet, so the raw session is destroyed
      // here; the trigger and the device are released with the source.
      if (setup.session != nullptr) sr_session_destroy(setup.session);
      throw AppError::Failure(context.Describe(options.driver + ": no capture session", status));
    }
  } else if (!options.input_format.empty()) {
    auto file = std::make_unique<CaptureInput>(options.capture, CaptureInput::Content::kAsItIs);
    source->name_ = file->Name();
    setup.input = MakeInput(context, options.input_format);
    // The limits on line length and columns are set for csv only, and need the same separator the
    // module will use to count columns alike.
    if (std::string(sr_input_id_get(sr_input_module_get(setup.input))) == "csv") {
      setup.bounds = std::make_unique<TextLineBounds>(kMostCsvLine, kMostCsvColumns,
                                                      CsvSeparator(options.input_format));
    }
    setup.file = std::move(file);
    const int status = sr_session_new(context.Get(), &setup.session);
    if (status != SR_OK) {
      // Nothing has taken over the input at this point, so it is freed before the throw.
      sr_input_free(setup.input);
      throw AppError::Failure(context.Describe("no capture session", status));
    }
  } else {
    source->name_ = options.capture;
    const int status = sr_session_load(context.Get(), options.capture.c_str(), &setup.session);
    if (status != SR_OK) {
      throw AppError::Failure(context.Describe(
          options.capture + ": not a sigrok session that libsigrok can read", status));
    }
    setup.close_devices = true;
  }
  // For files these two keep their defaults, 0 and false, since only the device branch sets them.
  setup.samples_wanted = source->samples_wanted_;
  setup.continuous = source->continuous_;
  setup.name = source->name_;
  source->session_ = std::make_unique<SigrokSession>(context, std::move(setup));
  return source;
}

void SigrokSource::Start() {
  // The session is not tested for null here or below: the constructor is private, and Open()
  // returns a source only once its session is made.
  session_->Start();
}

bool SigrokSource::Pump(CaptureSink& sink, int timeout_ms) {
  return session_->Deliver(sink, timeout_ms);
}

void SigrokSource::RequestStop() {
  session_->RequestStop();
}

void SigrokSource::UseOnly(const std::vector<bool>& in_use) {
  session_->UseOnly(in_use);
}

bool SigrokSource::StopRequested() const {
  return session_->StopRequested();
}

std::optional<uint64_t> SigrokSource::TriggerSample() const {
  return session_->TriggerSample();
}

uint64_t SigrokSource::SamplesCaptured() const {
  return session_->SamplesCaptured();
}

uint64_t SigrokSource::SamplesQueued() const {
  // Samples and bytes each take their own look at the backlog, so two calls in a row may describe
  // different moments while the capture runs.
  return session_->Backlog().samples;
}

uint64_t SigrokSource::BytesQueued() const {
  return session_->Backlog().Bytes();
}

std::string SigrokSource::Failure() const {
  return session_->Failure();
}
