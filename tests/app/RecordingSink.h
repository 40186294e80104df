#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CaptureReader.h"
#include "CaptureSink.h"
#include "CheckingSink.h"

// A sink that checks the order a reader must keep (through CheckingSink) and writes down what it
// was given as one text, so that tests compare whole captures:
//   "1000000 Hz; clk=0 rst=1; clk@5 rst@7 clk@10; length 20"
// (a channel marked absent is followed by "(absent: why)").
class RecordingSink : public CaptureSink {
 public:
  void Begin(const Header& header) override;
  void Transitions(const Transition* transitions, size_t count) override;
  void StartLevel(uint32_t channel, bool level) override;
  void Publish(uint64_t length) override;
  void Report(uint32_t channel, const ChannelReport& report) override;
  void End(uint64_t length) override;
  void Warning(uint64_t line, const std::string& message) override;

  std::string Text() const;
  const Header& GetHeader() const { return header_; }
  // "line: message", one per warning, and "name: ..." for each channel report, in order.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Contract breaches seen; empty when the reader kept the rules.
  const std::vector<std::string>& Breaches() const { return contract_.Breaches(); }
  uint64_t PublishCount() const { return publishes_; }

 private:
  edgetally_test::CheckingSink contract_;
  Header header_;
  uint64_t publishes_ = 0;
  std::vector<Transition> transitions_;
  std::vector<std::string> warnings_;
};

// Runs `reader` over `input` in chunks of chunk_size bytes (0: all at once). Returns the sink's
// text, or "error <line>: <message>" when the reader failed.
std::string ReadInChunks(CaptureReader& reader, const RecordingSink& sink, const std::string& input,
                         size_t chunk_size);
