#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CaptureSink.h"
#include "CaptureSource.h"
#include "SigrokRequest.h"

class SigrokContext;
class SigrokDevice;
class SigrokSession;
struct sr_trigger;

// A capture that libsigrok delivers: from a device, from a sigrok session file, or from a file or
// pipe in one of libsigrok's input formats. The session runs on its own thread; the main thread
// collects what arrived with Pump() and builds the capture from it as it does from a VCD pipe.
//
// Opening throws AppError: usage (exit 2) for a bad driver, option, value or channel, failure
// (exit 1) for a device that is missing or refuses, or a file that cannot be read. The program
// reaches these through SigrokEntry.
class SigrokSource final : public CaptureSource {
 public:
  // The devices of request.driver found (request.scan), or the one device's channels and
  // options, on standard output; returns the exit status.
  static int List(const SigrokRequest& request);
  // request.driver, configured, limited, its channels and trigger set.
  static std::unique_ptr<SigrokSource> OpenDevice(const SigrokRequest& request);
  // request.capture through the input module of request.input_format.
  static std::unique_ptr<SigrokSource> OpenInput(const SigrokRequest& request);
  // The session file request.capture, as libsigrok loads it. libsigrok takes the file on trust:
  // the caller checks it whole first (SessionArchiveCheck).
  static std::unique_ptr<SigrokSource> OpenSession(const SigrokRequest& request);

  ~SigrokSource() override;

  // The driver as given, or the file.
  const std::string& Name() const override { return name_; }
  void Start() override;
  bool Pump(CaptureSink& sink, int timeout_ms) override;
  // Samples captured of those the device was asked for (0: not known).
  Progress GetProgress() const override;
  void RequestStop() override;
  bool StopRequested() const override;
  bool Continuous() const override { return continuous_; }
  // Only the channels in use are kept from here on (see SigrokSession::UseOnly).
  void UseOnly(const std::vector<bool>& in_use) override;
  std::string Failure() const override;
  bool TriggerWanted() const override { return trigger_wanted_; }
  std::optional<uint64_t> TriggerSample() const override;
  Queued GetQueued() const override;
  // libsigrok's formats take --sample-rate only where the file tells no rate.
  bool RateOptionIsFallback() const override { return true; }

  SigrokSource(const SigrokSource&) = delete;
  SigrokSource& operator=(const SigrokSource&) = delete;

 private:
  SigrokSource();

  struct TriggerFree {
    void operator()(sr_trigger* trigger) const;
  };

  // Destroyed in reverse: the session first, libsigrok's context last.
  std::unique_ptr<SigrokContext> context_;
  std::unique_ptr<SigrokDevice> device_;
  std::unique_ptr<sr_trigger, TriggerFree> trigger_;
  std::unique_ptr<SigrokSession> session_;
  std::string name_;
  bool continuous_ = false;
  bool trigger_wanted_ = false;
  uint64_t samples_wanted_ = 0;
};
