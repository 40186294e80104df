/*
 * Turns a request into a running libsigrok capture, or prints what libsigrok knows of devices.
 * Each Open function makes a context first, settles a SigrokSession::Setup from a device, an input
 * module or a session file, and hands it to NewSession, so that a returned source has its session.
 * After that the object only forwards: Start() sets the session going, Pump() delivers what
 * arrived, and the rest asks or tells the session. Input format text is split and checked option
 * by option before the module sees it. libsigrok's handles in a Setup are plain pointers, so a
 * failure before the session takes them over has to free them by hand.
 */
#include "SigrokSource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <libsigrok/libsigrok.h>

#include "AppError.h"
#include "CaptureInput.h"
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

// The csv module's column separator: its option's first character, or a comma.
char CsvSeparator(const std::string& format_text) {
  // The leading colon keeps the match at the start of an option. In
  // "csv:column_separator=;:header=yes" it is found at 3, and 3 + 18 is the index of the
  // semicolon.
  const std::string option = ":column_separator=";
  const size_t at = format_text.find(option);
  if (at == std::string::npos || at + option.size() >= format_text.size()) return ',';
  const char first = format_text[at + option.size()];
  // A colon here begins the next option, so the separator was left empty.
  return first == ':' ? ',' : first;
}

// Flushes at once, so that a full disk or a closed pipe becomes an error here and not a loss at
// exit. ferror also catches a write that failed before the flush.
void PrintOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    throw AppError::Failure(std::string("<stdout>: ") + std::strerror(errno));
  }
}

// "csv:samplerate=1m:header=yes": the module and its options, checked against what the module
// offers. Returns the new input; throws usage errors.
sr_input* MakeInput(SigrokContext& context, const std::string& format_text) {
  std::vector<std::string> parts;
  // "csv:samplerate=1m" becomes "csv" and "samplerate=1m". There is at least one part even for an
  // empty text, so parts[0] can be read below. A value cannot hold a colon, as every colon splits.
  for (size_t start = 0;;) {
    const size_t at = format_text.find(':', start);
    parts.push_back(
        format_text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  std::string known;
  const sr_input_module* module = nullptr;
  // The loop does not stop at a match: it gathers the names for the error message as well.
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
  // The table frees its keys with g_free and drops a reference on its values, so what goes in must
  // be a copied key and a reference of its own.
  GHashTable* options = g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
                                              reinterpret_cast<GDestroyNotify>(g_variant_unref));
  try {
    for (size_t i = 1; i < parts.size(); ++i) {
      const size_t equals = parts[i].find('=');
      const std::string id = parts[i].substr(0, equals);
      // Without an equals sign the whole part is the option's name and its value is empty, which a
      // boolean option reads as on.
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
      GVariant* value = SigrokValue::Like(option->def, text, &why);
      if (value == nullptr) {
        throw AppError::Usage("--input-format: " + parts[0] + " option " + id + " " + why);
      }
      // The new value comes with a floating reference; sinking it makes it the table's. An option
      // given twice keeps the last value, and the table frees the earlier one.
      g_hash_table_insert(options, g_strdup(option->id), g_variant_ref_sink(value));
    }
  } catch (...) {
    // The checks above throw from inside the loop, and neither the table nor the offered list
    // frees itself.
    g_hash_table_unref(options);
    sr_input_options_free(offered);
    throw;
  }
  sr_input* input = sr_input_new(module, options);
  g_hash_table_unref(options);
  // Only now, since the options' names and defaults used in the loop belong to this list.
  sr_input_options_free(offered);
  if (input == nullptr) {
    const std::string logged = context.TakeLastError();
    throw AppError::Usage("--input-format " + format_text +
                          ": the input module refuses these options" +
                          (logged.empty() ? "" : " (" + logged + ")"));
  }
  return input;
}

// The session of a source whose rest is settled.
std::unique_ptr<SigrokSession> NewSession(SigrokContext& context, SigrokSession::Setup setup,
                                          uint64_t samples_wanted, bool continuous,
                                          const std::string& name) {
  // These three come last because the Open functions keep them in the source too, for its own
  // progress and name.
  setup.samples_wanted = samples_wanted;
  setup.continuous = continuous;
  setup.name = name;
  return std::make_unique<SigrokSession>(context, std::move(setup));
}

}  // namespace

// Defined here because the header only declares sr_trigger. unique_ptr does not call it for a null
// trigger.
void SigrokSource::TriggerFree::operator()(sr_trigger* trigger) const {
  sr_trigger_free(trigger);
}

// Constructor and destructor are defaulted here, where the context, device and session are
// complete types, as unique_ptr needs to delete them.
SigrokSource::SigrokSource() = default;
SigrokSource::~SigrokSource() = default;

int SigrokSource::List(const SigrokRequest& request) {
  SigrokContext context;
  if (request.scan) {
    PrintOut(SigrokDevice::Scan(context, request.driver));
  } else {
    // Declared after the context, so it is destroyed before it.
    SigrokDevice device(context, request.driver);
    PrintOut(device.Show());
  }
  return kExitSuccess;
}

std::unique_ptr<SigrokSource> SigrokSource::OpenDevice(const SigrokRequest& request) {
  std::unique_ptr<SigrokSource> source(new SigrokSource());
  source->context_ = std::make_unique<SigrokContext>();
  SigrokContext& context = *source->context_;
  SigrokSession::Setup setup;
  setup.fallback_rate_hz = request.fallback_rate_hz;
  source->device_ = std::make_unique<SigrokDevice>(context, request.driver);
  SigrokDevice& device = *source->device_;
  // Settings go in first, in the order given, then the limits, channels and trigger.
  // SamplesWanted() is asked after the limits are set.
  for (const std::string& assignment : request.configs)
    device.Configure(assignment);
  device.Limit(request.limit_samples, request.limit_msec);
  device.SelectChannels(request.channels);
  source->trigger_.reset(device.MakeTrigger(request.triggers));
  // MakeTrigger may give null, when there is no trigger to set; the flag then stays false and the
  // session gets none.
  source->trigger_wanted_ = source->trigger_ != nullptr;
  // Either limit ends the capture by itself: with 500 ms and no sample count it is not continuous.
  source->continuous_ = request.limit_samples == 0 && request.limit_msec == 0;
  source->samples_wanted_ = device.SamplesWanted();
  source->name_ = request.driver;
  int status = sr_session_new(context.Get(), &setup.session);
  if (status == SR_OK) status = sr_session_dev_add(setup.session, device.Get());
  if (status == SR_OK && source->trigger_) {
    // The session is given a plain pointer. The source still owns the trigger, and its member
    // order destroys the session first.
    status = sr_session_trigger_set(setup.session, source->trigger_.get());
  }
  if (status != SR_OK) {
    // Null when sr_session_new itself failed. The session goes before the throw, while the device,
    // trigger and context are still alive; unwinding frees those afterwards.
    if (setup.session != nullptr) sr_session_destroy(setup.session);
    throw AppError::Failure(context.Describe(request.driver + ": no capture session", status));
  }
  source->session_ = NewSession(context, std::move(setup), source->samples_wanted_,
                                source->continuous_, source->name_);
  return source;
}

std::unique_ptr<SigrokSource> SigrokSource::OpenInput(const SigrokRequest& request) {
  std::unique_ptr<SigrokSource> source(new SigrokSource());
  source->context_ = std::make_unique<SigrokContext>();
  SigrokContext& context = *source->context_;
  SigrokSession::Setup setup;
  setup.fallback_rate_hz = request.fallback_rate_hz;
  auto file = std::make_unique<CaptureInput>(request.capture, CaptureInput::Content::kAsItIs);
  source->name_ = file->Name();
  // The file is still held by its own pointer here, so it is closed if the format text is refused.
  setup.input = MakeInput(context, request.input_format);
  // Asks the module made, not the text, for its name. Only csv input gets bounds; other formats
  // leave them null, which lets any bytes through.
  if (std::string(sr_input_id_get(sr_input_module_get(setup.input))) == "csv") {
    setup.bounds = std::make_unique<TextLineBounds>(kMostCsvLine, kMostCsvColumns,
                                                    CsvSeparator(request.input_format));
  }
  setup.file = std::move(file);
  const int status = sr_session_new(context.Get(), &setup.session);
  if (status != SR_OK) {
    // The input is a plain pointer that no session owns yet. The file and the bounds free
    // themselves.
    sr_input_free(setup.input);
    throw AppError::Failure(context.Describe("no capture session", status));
  }
  source->session_ = NewSession(context, std::move(setup), source->samples_wanted_,
                                source->continuous_, source->name_);
  return source;
}

std::unique_ptr<SigrokSource> SigrokSource::OpenSession(const SigrokRequest& request) {
  std::unique_ptr<SigrokSource> source(new SigrokSource());
  source->context_ = std::make_unique<SigrokContext>();
  SigrokContext& context = *source->context_;
  SigrokSession::Setup setup;
  setup.fallback_rate_hz = request.fallback_rate_hz;
  source->name_ = request.capture;
  // Makes the session along with its devices, so there is no sr_session_new here. The sample count
  // stays 0, and progress then has no known end.
  const int status = sr_session_load(context.Get(), request.capture.c_str(), &setup.session);
  if (status != SR_OK) {
    throw AppError::Failure(context.Describe(
        request.capture + ": not a sigrok session that libsigrok can read", status));
  }
  setup.close_devices = true;
  source->session_ = NewSession(context, std::move(setup), source->samples_wanted_,
                                source->continuous_, source->name_);
  return source;
}

void SigrokSource::Start() {
  // Neither this nor the methods below check for null: the Open functions set session_ before they
  // return a source.
  session_->Start();
}

bool SigrokSource::Pump(CaptureSink& sink, int timeout_ms) {
  return session_->Deliver(sink, timeout_ms);
}

CaptureSource::Progress SigrokSource::GetProgress() const {
  // The captured count is what the session thread has taken in, which can be ahead of what Pump()
  // has delivered.
  return {Progress::Unit::kSamples, session_->SamplesCaptured(), samples_wanted_};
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

CaptureSource::Queued SigrokSource::GetQueued() const {
  const CaptureHandoff::Backlog backlog = session_->Backlog();
  return {backlog.samples, backlog.Bytes()};
}

std::string SigrokSource::Failure() const {
  return session_->Failure();
}
