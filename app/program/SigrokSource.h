#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CaptureSink.h"
#include "CommandLine.h"

class SigrokContext;
class SigrokDevice;
class SigrokSession;
struct sr_trigger;

// A capture that libsigrok delivers: from a device (--driver), from a sigrok session file (.sr,
// known by its content), or from a file or pipe in one of libsigrok's input formats
// (--input-format). The session runs on its own thread; the main thread collects what arrived
// with Pump() and builds the capture from it as it does from a VCD pipe.
//
// Opening throws AppError: usage (exit 2) for a bad driver, option, value or channel, failure
// (exit 1) for a device that is missing or refuses, or a file that cannot be read. Built without
// libsigrok, opening is a usage error.
class SigrokSource {
 public:
  // Whether the options ask for libsigrok: a driver, an input format, or a capture file that
  // is a sigrok session.
  static bool Wanted(const Options& options);
  // --scan or --show: prints the listing on standard output; returns the exit status.
  static int List(const Options& options);
  // A sigrok session file is checked whole before libsigrok reads it (SessionArchiveCheck), on
  // the calling thread, asking `stop` as it goes; anything else passes. Throws AppError (failure)
  // naming the file and the member; false when stopped.
  static bool CheckSession(const Options& options, const std::function<bool()>& stop);
  static std::unique_ptr<SigrokSource> Open(const Options& options);

  ~SigrokSource();

  // The capture's name for messages: the driver format_text or the file.
  const std::string& Name() const { return name_; }
  void Start();
  // Delivers what arrived to sink, waiting at most timeout_ms when nothing has. True once the
  // capture has ended (sink.End() delivered).
  bool Pump(CaptureSink& sink, int timeout_ms);
  // Ends the capture: what arrived so far is the whole capture.
  void RequestStop();
  // Only the channels in use are kept from here on (see SigrokSession::UseOnly).
  void UseOnly(const std::vector<bool>& in_use);
  bool StopRequested() const;
  // A capture that runs until it is stopped.
  bool Continuous() const { return continuous_; }
  // A device trigger was asked for; TriggerSample() holds it once it came.
  bool TriggerWanted() const { return trigger_wanted_; }
  std::optional<uint64_t> TriggerSample() const;
  uint64_t SamplesCaptured() const;
  // What has arrived and not been delivered yet: its samples and the bytes its transitions take.
  uint64_t SamplesQueued() const;
  uint64_t BytesQueued() const;
  uint64_t SamplesWanted() const { return samples_wanted_; }
  // What went wrong with a capture that ended; "" when nothing did.
  std::string Failure() const;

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
