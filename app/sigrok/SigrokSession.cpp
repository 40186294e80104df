#include "SigrokSession.h"

#include <utility>
#include <vector>

#include <libsigrok/libsigrok.h>

#include "AppError.h"
#include "CaptureError.h"

namespace {
constexpr size_t kInputChunk = size_t{1} << 18;
// How long a device's packet may wait for room in the handoff. libsigrok delivers a device's
// packets on the thread that keeps its transfers going, and a device left waiting much longer
// overruns its own buffers; a wait this long means the analysis does not keep up.
constexpr int kDeviceWaitMs = 1000;
// A file waits as long as the analysis needs, looking this often for a stop.
constexpr int kFileWaitMs = 100;

// The input module's refusal. sigrok-cli writes a device's analog channels into its CSV as text
// lines ("A0: 1.5000 V DC"), which the csv module cannot read: the way out is on sigrok-cli's
// side.
AppError Refused(SigrokContext& context, const sr_input* input, int status) {
  std::string message = context.Describe("the input module refuses the data", status);
  const std::string csv_text = "Invalid text '";
  const size_t at = message.find(csv_text);
  if (at != std::string::npos &&
      std::string(sr_input_id_get(sr_input_module_get(input))) == "csv") {
    const size_t from = at + csv_text.size();
    const size_t end = message.find('\'', from);
    if (end != std::string::npos &&
        message.substr(from, end - from).find(": ") != std::string::npos) {
      message +=
          "; sigrok-cli writes analog channels into its CSV as text: pass sigrok-cli "
          "--channels D0,... with the logic channels alone";
    }
  }
  return AppError::Failure(message);
}
}  // namespace

SigrokSession::SigrokSession(SigrokContext& context, Setup setup)
    : context_(context), setup_(std::move(setup)) {
  sr_session_datafeed_callback_add(setup_.session, &SigrokSession::OnPacket, this);
  if (setup_.input == nullptr) {
    // A device or a session file: its channels are known now.
    GSList* devices = nullptr;
    sr_session_dev_list(setup_.session, &devices);
    try {
      if (devices != nullptr) Prepare(static_cast<const sr_dev_inst*>(devices->data));
    } catch (const std::exception& error) {
      // Channels or a rate that cannot be read: no destructor runs, so release here.
      g_slist_free(devices);
      Release();
      throw AppError::Failure(setup_.name + ": " + error.what());
    }
    g_slist_free(devices);
  }
}

SigrokSession::~SigrokSession() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
  Release();
}

void SigrokSession::Release() {
  if (setup_.close_devices) {
    // sr_session_load opened them; destroying the session frees them without closing them.
    GSList* devices = nullptr;
    sr_session_dev_list(setup_.session, &devices);
    for (GSList* l = devices; l != nullptr; l = l->next)
      sr_dev_close(static_cast<sr_dev_inst*>(l->data));
    g_slist_free(devices);
  }
  sr_session_destroy(setup_.session);
  if (setup_.input != nullptr) sr_input_free(setup_.input);
}

void SigrokSession::Start() {
  thread_ = std::thread([this] { Run(); });
}

void SigrokSession::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_requested_.exchange(true)) return;
  if (running_) sr_session_stop(setup_.session);
}

std::optional<uint64_t> SigrokSession::TriggerSample() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trigger_;
}

std::string SigrokSession::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void SigrokSession::Fail(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_.empty()) failure_ = message;
}

void SigrokSession::Run() {
  try {
    if (setup_.input != nullptr) {
      RunInput();
    } else {
      RunSession();
    }
  } catch (const CaptureError& error) {
    Fail(error.what());
  } catch (const AppError& error) {
    Fail(error.what());
  } catch (const std::exception& error) {
    Fail(std::string("internal error: ") + error.what());
  }
  const uint64_t captured = unpacker_ ? unpacker_->Length() : 0;
  if (Failure().empty() && !stop_requested_.load()) {
    if (setup_.samples_wanted != 0 && captured < setup_.samples_wanted) {
      Fail("the device stopped after " + std::to_string(captured) + " of the " +
           std::to_string(setup_.samples_wanted) + " samples asked for");
    } else if (setup_.continuous) {
      Fail("the device ended the capture by itself after " + std::to_string(captured) + " samples");
    }
  }
  try {
    if (!unpacker_)
      unpacker_ = std::make_unique<LogicUnpacker>(handoff_, std::vector<LogicUnpacker::Channel>{});
    if (unpacker_->SampleRate() == 0) unpacker_->SetSampleRate(setup_.fallback_rate_hz);
    unpacker_->Finish();
  } catch (const std::exception& error) {
    Fail(error.what());
    handoff_.End(captured);
  }
}

void SigrokSession::RunSession() {
  // The session's main loop runs on a context that this thread owns throughout, so that a stop
  // asked for from the main thread is always queued to this thread, never run on the main one.
  GMainContext* loop_context = g_main_context_new();
  g_main_context_push_thread_default(loop_context);
  g_main_context_acquire(loop_context);
  // Started without the lock: a driver may send its first packets from sr_session_start, and
  // the callback takes the lock. A stop asked for meanwhile is carried out right after.
  const int status = stop_requested_.load() ? SR_ERR : sr_session_start(setup_.session);
  bool stop = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = status == SR_OK;
    stop = running_ && stop_requested_.load();
  }
  if (stop) sr_session_stop(setup_.session);
  if (running_) {
    sr_session_run(setup_.session);
    // A driver that breaks off (a device unplugged, a damaged session file) says so in its log.
    const std::string logged = context_.TakeLastError();
    if (!logged.empty() && !stop) Fail(logged);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  g_main_context_release(loop_context);
  g_main_context_pop_thread_default(loop_context);
  g_main_context_unref(loop_context);
  if (status != SR_OK && !stop_requested_.load()) {
    throw AppError::Failure(context_.Describe("the capture did not start", status));
  }
}

void SigrokSession::RunInput() {
  GString* chunk = g_string_sized_new(kInputChunk);
  bool added = false;
  try {
    for (;;) {
      if (stop_requested_.load() || broken_) break;
      g_string_set_size(chunk, kInputChunk);
      const long n = setup_.file->Read(chunk->str, kInputChunk, 100);
      if (n < 0) continue;
      if (n == 0) break;
      g_string_set_size(chunk, static_cast<gsize>(n));
      if (setup_.bounds) {
        try {
          setup_.bounds->Scan(chunk->str, static_cast<size_t>(n));
        } catch (const CaptureError& error) {
          throw AppError::Failure(std::string(error.what()) +
                                  ", which the input module is not given");
        }
      }
      const int status = sr_input_send(setup_.input, chunk);
      if (status != SR_OK) {
        throw Refused(context_, setup_.input, status);
      }
      if (!added) {
        if (sr_dev_inst* device = sr_input_dev_inst_get(setup_.input)) {
          sr_session_dev_add(setup_.session, device);
          Prepare(device);
          added = true;
        }
      }
    }
    if (!stop_requested_.load() && !broken_) {
      const int status = sr_input_end(setup_.input);
      if (!added) {
        if (sr_dev_inst* device = sr_input_dev_inst_get(setup_.input)) {
          sr_session_dev_add(setup_.session, device);
          Prepare(device);
          added = true;
        }
      }
      if (status != SR_OK) {
        throw Refused(context_, setup_.input, status);
      }
      if (!added) throw AppError::Failure("the input holds no capture");
    }
  } catch (...) {
    g_string_free(chunk, TRUE);
    throw;
  }
  g_string_free(chunk, TRUE);
}

void SigrokSession::Prepare(const sr_dev_inst* device) {
  std::vector<LogicUnpacker::Channel> channels;
  for (GSList* l = sr_dev_inst_channels_get(device); l != nullptr; l = l->next) {
    const auto* channel = static_cast<const sr_channel*>(l->data);
    if (channel->type == SR_CHANNEL_LOGIC && channel->enabled && channel->index >= 0) {
      channels.push_back({channel->name, static_cast<uint32_t>(channel->index)});
    }
  }
  unpacker_ = std::make_unique<LogicUnpacker>(handoff_, std::move(channels));
  sr_dev_driver* driver = sr_dev_inst_driver_get(device);
  GVariant* rate = nullptr;
  if (driver != nullptr &&
      sr_config_get(driver, device, nullptr, SR_CONF_SAMPLERATE, &rate) == SR_OK &&
      rate != nullptr) {
    meta_rate_hz_ = 0;
    const uint64_t hz = g_variant_get_uint64(rate);
    g_variant_unref(rate);
    if (hz > UINT32_MAX) {
      throw AppError::Failure("a sample rate of " + std::to_string(hz) +
                              " Hz is more than a 32-bit rate holds");
    }
    unpacker_->SetSampleRate(static_cast<uint32_t>(hz));
  }
  context_.TakeLastError();
}

// Whether the handoff has room for the next packet. A file waits for it; a device that has waited
// too long ends the capture, which is then reported: dropping its samples would change the count.
bool SigrokSession::MakeRoom() {
  const bool device = setup_.input == nullptr && !setup_.close_devices;
  if (device) {
    if (handoff_.WaitForRoom(kDeviceWaitMs)) return true;
    Fail(
        "the device delivered samples faster than they could be analysed, so the capture ended "
        "there");
    broken_ = true;
    StopHere();
    return false;
  }
  while (!handoff_.WaitForRoom(kFileWaitMs)) {
    if (stop_requested_.load()) return false;
  }
  return true;
}

// Stops the session from its own thread, where libsigrok carries the stop out at once; a stop
// queued from another thread waits until the driver returns to the main loop, which a driver
// that has fallen behind (the demo device at its top rates) may not do for a long time.
void SigrokSession::UseOnly(const std::vector<bool>& in_use) {
  uint64_t bits = 0;
  for (size_t i = 0; i < in_use.size() && i < 64; ++i) {
    if (in_use[i]) bits |= uint64_t{1} << i;
  }
  in_use_.store(bits, std::memory_order_relaxed);
}

void SigrokSession::StopHere() {
  if (stopped_here_ || setup_.input != nullptr) return;
  stopped_here_ = true;
  sr_session_stop(setup_.session);
}

void SigrokSession::OnPacket(const sr_dev_inst* device, const sr_datafeed_packet* packet,
                             void* self) {
  auto* session = static_cast<SigrokSession*>(self);
  if (session->broken_) return;
  // Nothing may unwind through libsigrok's frames.
  try {
    session->Packet(device, packet);
  } catch (const std::exception& error) {
    session->Fail(error.what());
    session->broken_ = true;
    session->StopHere();
  }
}

void SigrokSession::Packet(const sr_dev_inst* device, const sr_datafeed_packet* packet) {
  switch (packet->type) {
    case SR_DF_META: {
      const auto* meta = static_cast<const sr_datafeed_meta*>(packet->payload);
      for (GSList* l = meta->config; l != nullptr; l = l->next) {
        const auto* config = static_cast<const sr_config*>(l->data);
        if (config->key != SR_CONF_SAMPLERATE) continue;
        const uint64_t hz = g_variant_get_uint64(config->data);
        if (hz > UINT32_MAX) {
          throw CaptureError(
              0, "a sample rate of " + std::to_string(hz) + " Hz is more than a 32-bit rate holds");
        }
        meta_rate_hz_ = static_cast<uint32_t>(hz);
        if (unpacker_ && unpacker_->Length() == 0) unpacker_->SetSampleRate(meta_rate_hz_);
      }
      break;
    }
    case SR_DF_TRIGGER: {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!trigger_) trigger_ = unpacker_ ? unpacker_->Length() : 0;
      break;
    }
    case SR_DF_LOGIC: {
      // The capture ends where the stop was asked for: what comes after is no part of it.
      if (stop_requested_.load()) {
        StopHere();
        break;
      }
      if (!unpacker_) Prepare(device);
      const auto* logic = static_cast<const sr_datafeed_logic*>(packet->payload);
      if (unpacker_->Length() == 0) {
        if (meta_rate_hz_ != 0) unpacker_->SetSampleRate(meta_rate_hz_);
        if (unpacker_->SampleRate() == 0) unpacker_->SetSampleRate(setup_.fallback_rate_hz);
        if (unpacker_->SampleRate() == 0) {
          throw CaptureError(0,
                             "the capture does not tell its sample rate (give --sample-rate, "
                             "or the input format's samplerate option)");
        }
      }
      if (logic->unitsize == 0) throw CaptureError(0, "a logic packet of 0-byte samples");
      if (!MakeRoom()) break;
      if (const uint64_t in_use = in_use_.load(std::memory_order_relaxed);
          in_use != unpacked_in_use_) {
        std::vector<bool> used(64);
        for (size_t i = 0; i < used.size(); ++i)
          used[i] = ((in_use >> i) & 1) != 0;
        unpacker_->UseOnly(used);
        unpacked_in_use_ = in_use;
      }
      unpacker_->Feed(static_cast<const uint8_t*>(logic->data), logic->length / logic->unitsize,
                      logic->unitsize);
      captured_.store(unpacker_->Length());
      break;
    }
    default:
      break;  // the header, the end, frames and analog data
  }
}
