#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The baselines: the same jobs as the analyzer, the reader and the export, done by the shortest
// loops that do them, with nothing of the host library in between.
namespace bare {

// A 40-byte record laid out like the host's Frame.
struct FrameRecord {
  uint64_t start_sample;
  uint64_t end_sample;
  uint64_t value;
  uint64_t second_value;
  uint8_t type;
  uint8_t flags;
  uint8_t reserved[6];
};
static_assert(sizeof(FrameRecord) == 40, "a frame is 40 bytes");

// The counting of the analyzer's worker on flat arrays of transition samples (lines starting low,
// rising edges counted, reset active high, prescaler 1), appending one record per step to
// `frames`, which the caller has reserved. Returns the number of frames.
uint64_t PlainLoop(const std::vector<uint64_t>& clock, std::vector<FrameRecord>& frames);
uint64_t ResetLoop(const std::vector<uint64_t>& clock, const std::vector<uint64_t>& reset,
                   std::vector<FrameRecord>& frames);

struct ScanResult {
  uint64_t bytes = 0;
  uint64_t lines = 0;
};
// read() in chunks of `chunk` bytes and memchr() over each for the line ends. Throws
// std::runtime_error when the file cannot be read.
ScanResult ReadAndCountLines(const std::string& path, size_t chunk);

// Writes `text` to `path` one line at a time, one write() per line: what a flush after every line
// costs. Returns the number of lines. Throws std::runtime_error on a failed write.
uint64_t WriteLines(const std::string& text, const std::string& path);

}  // namespace bare
