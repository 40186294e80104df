#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CaptureHandoff.h"
#include "CaptureInput.h"
#include "LogicUnpacker.h"
#include "SigrokContext.h"
#include "TextLineBounds.h"

struct sr_dev_inst;
struct sr_datafeed_packet;
struct sr_input;
struct sr_session;

// A libsigrok session on a thread of its own: a device's acquisition or a loaded session file
// (sr_session_run's main loop), or an input module fed from a file or a pipe. Its logic packets
// are read where libsigrok hands them over (LogicUnpacker) and travel to the main thread through
// a CaptureHandoff; analog packets are ignored. The capture always ends with End(), on what
// arrived, also when the session fails or is stopped; Failure() then says what went wrong.
class SigrokSession {
 public:
  struct Setup {
    sr_session* session = nullptr;  // owned from here on
    // An input module and what to feed it (owned from here on); the session gets the module's
    // device once the module has read enough to make one.
    sr_input* input = nullptr;
    std::unique_ptr<CaptureInput> file;
    // What the input module may be given of a text input; null: any bytes.
    std::unique_ptr<TextLineBounds> bounds;
    uint32_t fallback_rate_hz = 0;  // when the capture does not tell its rate; 0: none
    uint64_t samples_wanted = 0;    // a fixed size the device should deliver; 0: none
    bool continuous = false;        // runs until RequestStop()
    std::string name;               // for messages
    bool close_devices = false;     // the session's devices are its own (a loaded session file)
  };

  SigrokSession(SigrokContext& context, Setup setup);
  // Stops the session if it runs, joins its thread, frees what it owns.
  ~SigrokSession();

  // The main thread's side.
  void Start();
  // Delivers what arrived to sink; see CaptureHandoff::Deliver. True once the capture ended.
  bool Deliver(CaptureSink& sink, int timeout_ms) { return handoff_.Deliver(sink, timeout_ms); }
  void RequestStop();
  // Only the channels (by index) marked in `in_use` are unpacked into transitions from the next
  // packet on: the others are wanted by no one. At most 64 channels.
  void UseOnly(const std::vector<bool>& in_use);
  bool StopRequested() const { return stop_requested_.load(); }
  uint64_t SamplesCaptured() const { return captured_.load(); }
  // What arrived and has not been delivered yet.
  CaptureHandoff::Backlog Backlog() const { return handoff_.Held(); }
  // The sample at the device's trigger, once its trigger packet came.
  std::optional<uint64_t> TriggerSample() const;
  // What ended the capture early or broke it; "" when nothing did. Final once Deliver() has
  // returned true.
  std::string Failure() const;

  SigrokSession(const SigrokSession&) = delete;
  SigrokSession& operator=(const SigrokSession&) = delete;

 private:
  void Release();
  void Run();
  void RunSession();
  void RunInput();
  void Prepare(const sr_dev_inst* device);
  void Fail(const std::string& message);
  bool MakeRoom();
  void StopHere();
  static void OnPacket(const sr_dev_inst* device, const sr_datafeed_packet* packet, void* self);
  void Packet(const sr_dev_inst* device, const sr_datafeed_packet* packet);

  SigrokContext& context_;
  Setup setup_;
  CaptureHandoff handoff_;
  std::thread thread_;

  // The session thread's.
  std::unique_ptr<LogicUnpacker> unpacker_;
  uint32_t meta_rate_hz_ = 0;
  bool broken_ = false;        // a packet could not be read: the rest is ignored
  bool stopped_here_ = false;  // this thread has stopped the session

  mutable std::mutex mutex_;
  bool running_ = false;  // between sr_session_start and the end of sr_session_run
  std::optional<uint64_t> trigger_;
  std::string failure_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<uint64_t> captured_{0};
  // The channels in use as the main thread said, a bit each; all until it does. The session
  // thread takes it up between packets.
  std::atomic<uint64_t> in_use_{~uint64_t{0}};
  uint64_t unpacked_in_use_ = ~uint64_t{0};  // the session thread's
};
