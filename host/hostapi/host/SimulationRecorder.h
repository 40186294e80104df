#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Analyzer.h"
#include "AnalyzerExport.h"
#include "host/CaptureData.h"

namespace host {

// What a simulation descriptor holds, for the host.
struct SimulationChannelState {
  Channel channel;
  uint32_t sample_rate = 0;
  BitState initial_level = kBitLow;
  uint64_t current_sample = 0;
};
ANALYZER_EXPORT SimulationChannelState
DescribeSimulationChannel(const SimulationChannelDescriptor& descriptor);
// The transitions the descriptor recorded since the last call (or since it was made), in order.
// They are handed over: the descriptor keeps no copy.
ANALYZER_EXPORT std::vector<uint64_t> TakeSimulationTransitions(
    SimulationChannelDescriptor& descriptor);

// Turns an analyzer's simulation into a capture, chunk by chunk, as a host does with its
// simulated device: channels device_id.0 to device_id.(channel_count-1), named D0, D1, ...,
// low unless the analyzer simulates them.
class ANALYZER_EXPORT SimulationRecorder {
 public:
  // The same rate is passed as the device rate and the simulation rate.
  SimulationRecorder(Analyzer& analyzer, uint32_t sample_rate_hz, uint64_t device_id = 1,
                     uint32_t channel_count = 8);
  ~SimulationRecorder();

  // The capture being filled. Its channels exist once the first Extend() has run.
  std::shared_ptr<CaptureData> GetCapture() const;

  // Asks the analyzer for data up to sample target-1 and appends it to the capture, published up
  // to `target`. Descriptors for channels outside the device are left out and named in
  // Warnings(). Throws std::logic_error if the analyzer's data goes backwards.
  void Extend(uint64_t target);
  // Finishes the capture at exactly `length` samples (transitions at or past it are dropped).
  void Finish(uint64_t length);

  const std::vector<std::string>& Warnings() const;

  SimulationRecorder(const SimulationRecorder&) = delete;
  SimulationRecorder& operator=(const SimulationRecorder&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
