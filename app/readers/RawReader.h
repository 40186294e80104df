#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CaptureReader.h"
#include "CaptureSink.h"

// Reads raw binary samples as a stream: each sample is ceil(channels / 8) little-endian bytes,
// bit i being channel i, named D0, D1, ...; unused high bits are ignored. The capture holds as
// many samples as the input has whole ones; input that ends inside a sample is an error.
class RawReader final : public CaptureReader {
 public:
  struct Options {
    uint32_t channels = 8;  // 1 to 64
    uint32_t sample_rate_hz = 0;
  };

  RawReader(CaptureSink& sink, Options options);
  ~RawReader() override;

  void Feed(const char* data, size_t size) override;
  void Finish() override;
  void UseOnly(const std::vector<bool>& in_use) override;

 private:
  void Sample(const unsigned char* bytes);
  void BeginCapture(uint64_t first);
  void FlushBatch();

  CaptureSink& sink_;
  Options options_;
  size_t bytes_per_sample_;
  uint64_t mask_;
  unsigned char partial_[8] = {};
  size_t partial_size_ = 0;
  uint64_t samples_ = 0;
  uint64_t previous_ = 0;
  bool begun_ = false;
  std::vector<CaptureSink::Transition> batch_;
};
