#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CaptureSink.h"

// Where a run's capture comes from, whatever it is: a file or a pipe and the reader of its format
// (FileSource), or a session that libsigrok runs (a device, a session file, one of its input
// formats). The program starts it, then pumps what arrived into its sink until the capture has
// ended; CaptureFormats says which source a capture needs.
class CaptureSource {
 public:
  // How far the capture has come: bytes of a file read of its size, or samples captured of those
  // wanted. total is 0 when it is not known.
  struct Progress {
    enum class Unit { kBytes, kSamples };
    Unit unit = Unit::kBytes;
    uint64_t done = 0;
    uint64_t total = 0;
    // The part done, for a progress bar; -1 when the total is not known.
    double Fraction() const {
      return total == 0 ? -1.0 : static_cast<double>(done) / static_cast<double>(total);
    }
  };

  // What has arrived and not been delivered yet: its samples and the bytes its transitions take.
  struct Queued {
    uint64_t samples = 0;
    uint64_t bytes = 0;
  };

  virtual ~CaptureSource();

  // The capture's name for messages: the file as given, "<stdin>", or the driver.
  virtual const std::string& Name() const = 0;
  // Begins delivering; a source that waits to be asked (a file) has nothing to do.
  virtual void Start();
  // Delivers what arrived to sink, waiting at most timeout_ms when nothing has. True once the
  // capture has ended (sink.End() delivered). Throws AppError (failure) naming the capture (and
  // the line) when it is malformed.
  virtual bool Pump(CaptureSink& sink, int timeout_ms) = 0;
  virtual Progress GetProgress() const = 0;
  // Ends a capture that can be ended early: what arrived so far is the whole capture.
  virtual void RequestStop();
  virtual bool StopRequested() const;
  // A capture that runs until it is stopped.
  virtual bool Continuous() const;
  // The channels in use, by index, once the capture has begun: the others may be left out.
  virtual void UseOnly(const std::vector<bool>& in_use) = 0;
  // What went wrong with a capture that ended without an error of its own (a device that broke
  // off); "" when nothing did.
  virtual std::string Failure() const;
  // A trigger was asked for; TriggerSample() holds it once it came.
  virtual bool TriggerWanted() const;
  virtual std::optional<uint64_t> TriggerSample() const;
  // Only a source that runs on its own holds what it has not delivered yet.
  virtual Queued GetQueued() const;
  // Whether --sample-rate counts only where the capture tells no rate of its own.
  virtual bool RateOptionIsFallback() const;
};
