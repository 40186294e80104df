#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SigrokContext.h"

struct sr_dev_driver;
struct sr_dev_inst;
struct sr_trigger;

// One device that libsigrok drives, found from a driver string as sigrok-cli takes it ("demo",
// "fx2lafw", "fx2lafw:conn=1.5": the driver's name, then scan options), opened, and set up for a
// capture. Errors are AppErrors: usage (exit 2) for what the user wrote wrong (no such driver,
// option or value), failure (exit 1) for the device (none found, one that refuses).
class SigrokDevice {
 public:
  SigrokDevice(SigrokContext& context, const std::string& driver_text);
  ~SigrokDevice();

  // --config KEY=VALUE, in order. A key the device does not take itself goes to its channel
  // group of logic channels that does (the demo device's pattern).
  void Configure(const std::string& assignment);
  // A fixed number of samples, or a duration in milliseconds (the device's own time limit, or
  // its rate times the duration when it has none); neither for a continuous capture.
  void Limit(uint64_t samples, uint64_t milliseconds);
  // The logic channels to capture ("D0,D3"; empty: all the device's logic channels). Every other
  // channel, analog ones included, is switched off.
  void SelectChannels(const std::string& names);
  // A trigger from "D0=r,D1=0" (one of 0 1 r f e per channel), checked against what the device
  // offers; nullptr for "". The caller owns it (sr_trigger_free).
  sr_trigger* MakeTrigger(const std::string& triggers) const;

  // The samples a capture of fixed size will have; 0 for a continuous capture or a duration.
  uint64_t SamplesWanted() const { return samples_wanted_; }
  sr_dev_inst* Get() const { return device_; }
  // The driver string as written, for messages.
  const std::string& Name() const { return driver_text_; }

  // --show: the device's channels, its options, their values and their allowed values.
  std::string Show() const;
  // --scan: one line per device found ("driver[:conn=...]  description  channels ..."), of
  // every driver, or of the one that `driver_text` names. Throws failure when none is found.
  static std::string Scan(SigrokContext& context, const std::string& driver_text);

  SigrokDevice(const SigrokDevice&) = delete;
  SigrokDevice& operator=(const SigrokDevice&) = delete;

 private:
  SigrokContext& context_;
  std::string driver_text_;
  sr_dev_driver* driver_ = nullptr;
  sr_dev_inst* device_ = nullptr;
  bool open_ = false;
  uint64_t samples_wanted_ = 0;
};
